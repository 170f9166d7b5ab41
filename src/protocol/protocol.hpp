// The control link between the main program and the secure browser: channel and op-code numbers,
// the message that crosses the link, the page event record, and the frame that carries a message.
// Both programs build this one library, so they speak exactly the same format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/json_codec.hpp"

namespace quorvel::protocol {

// The product's port; the secure browser listens on the loopback address only.
inline constexpr std::uint16_t kDefaultPort = 10000;

// The main program hands the secure browser a fresh secret through this environment variable;
// each side of a connection proves that it knows it before anything else crosses (see the
// handshake below). The secure browser removes it from its environment once read.
inline constexpr const char* kLinkSecretVariable = "QUORVEL_LINK_SECRET";
// Both programs take the link's port from this variable when it is set (tests move it).
inline constexpr const char* kPortVariable = "QUORVEL_SECURE_BROWSER_PORT";

// The port of the link: kPortVariable when set, else kDefaultPort. An error for a value that is
// not a port number.
Result<std::uint16_t> LinkPortFromEnvironment();

// The line the secure browser writes to the main program on its standard output once it listens
// on the port: "listening 127.0.0.1:PORT" and a line feed. The main program connects only then.
std::string ListeningReport(std::uint16_t port);
// No report is longer than this.
inline constexpr std::size_t kMaxListeningReport = 64;

// Channels: direction classes, carried and logged but never tested by a receiver.
inline constexpr std::uint64_t ChannelInput = 1;
inline constexpr std::uint64_t ChannelOutput = 2;
inline constexpr std::uint64_t ChannelError = 3;

// Op codes: each request has its response one above it.
inline constexpr std::uint64_t OpCodeShowRequest = 1;
inline constexpr std::uint64_t OpCodeShowResponse = 2;
inline constexpr std::uint64_t OpCodeHideRequest = 3;
inline constexpr std::uint64_t OpCodeHideResponse = 4;
inline constexpr std::uint64_t OpCodeNavigateRequest = 5;
inline constexpr std::uint64_t OpCodeNavigateResponse = 6;
inline constexpr std::uint64_t OpCodeEvaluateRequest = 7;
inline constexpr std::uint64_t OpCodeEvaluateResponse = 8;
inline constexpr std::uint64_t OpCodeStatusRequest = 9;
inline constexpr std::uint64_t OpCodeStatusResponse = 10;
inline constexpr std::uint64_t OpCodeShutdownRequest = 11;
inline constexpr std::uint64_t OpCodeShutdownResponse = 12;
inline constexpr std::uint64_t OpCodeSystemEvent = 13;
inline constexpr std::uint64_t OpCodeJavascriptEvent = 14;
// The handshake that opens every connection, a mutual challenge and response in which the secret
// itself never crosses the link (protocol/handshake.hpp).
inline constexpr std::uint64_t OpCodeAuthenticateRequest = 15;
inline constexpr std::uint64_t OpCodeAuthenticateResponse = 16;

// One message. Arguments is a JSON object, or null for none.
struct Message {
  std::uint64_t Channel = 0;
  std::uint64_t OpCode = 0;
  Json Arguments;
  bool operator==(const Message&) const = default;
};

// A page event as the page script reports it through quorvel_onEvent.
struct CJAEvent {
  std::string EventType;
  Json Arguments;
  bool operator==(const CJAEvent&) const = default;
};

// A frame's size field is 16 bits. Data of 0xFFFF bytes or more are announced by the size value
// 0xFFFF followed by a 32-bit big-endian length.
inline constexpr std::uint32_t kLongFrameMarker = 0xFFFF;
// No frame may carry more than this; a longer announced frame ends its connection.
inline constexpr std::uint32_t kMaxFrameSize = 4u * 1024u * 1024u;
// Until a connection has completed the handshake, no frame may carry more than this.
inline constexpr std::uint32_t kMaxHandshakeFrameSize = 4096;
// How deep the arguments of a message may nest.
inline constexpr std::size_t kMaxMessageDepth = 64;

struct MessageFrame {
  std::uint32_t Size = 0;
  std::string Data;
};

// The byte streams a frame is read from and written to.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads up to `size` bytes (at least one unless the stream ended); 0 means end of stream.
  virtual Result<std::size_t> read(char* buffer, std::size_t size) = 0;
};

class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  // Writes the bytes; returns how many were written, fewer only when the stream failed.
  virtual Result<std::size_t> write(const char* data, std::size_t size) = 0;
};

// The plain end-of-stream condition of ReadMessageFrame: the stream ended between two frames.
inline constexpr std::string_view kEndOfStream = "EOF";
inline bool IsEndOfStream(const Error& error) { return error.message == kEndOfStream; }

// Encodes the message as JSON with the keys "channel", "opCode", "arguments" in that order.
Result<MessageFrame> NewMessageFrame(const Message& message);
// Reads one frame; an announced size over `maxSize` fails before any data is read.
Result<MessageFrame> ReadMessageFrame(ByteReader& reader, std::uint32_t maxSize = kMaxFrameSize);
Result<void> WriteMessageFrame(ByteWriter& writer, const MessageFrame& frame);

// The JSON text of a message; the frame's data.
Result<std::string> EncodeMessage(const Message& message);
// Decodes a frame's data. Only a JSON object (or the literal null, all fields zero) nested no
// deeper than kMaxMessageDepth is a message.
Result<Message> DecodeMessage(std::string_view data);
Result<CJAEvent> DecodeCJAEvent(const Json& value);

// A fresh random link secret: 32 bytes as 64 hexadecimal digits.
Result<std::string> NewLinkSecret();
// A fresh random handshake nonce, of the same form.
Result<std::string> NewLinkNonce();
// Whether the text has the form of a nonce: 64 hexadecimal digits.
bool IsLinkNonce(std::string_view text);
// Compares two secrets or proofs in time that does not depend on where they differ.
bool SecretsMatch(std::string_view expected, std::string_view offered);

// The two ends of one connection of the link, each as "address:port": the client's end and the
// secure browser's. Both sides see the same two ends of a direct connection; a process that relays
// the handshake between two connections shows each side different ones.
struct LinkEndpoints {
  std::string client;
  std::string browser;
  bool operator==(const LinkEndpoints&) const = default;
};

// The two proofs of the handshake: HMAC-SHA-256 under the secret, as hexadecimal digits, over a
// label that tells the two directions apart (neither side's proof can be replayed as the other's),
// both nonces, and the two ends of the connection as the proving side sees them (a proof made for
// one connection does not serve on another).
std::string BrowserProof(std::string_view secret, std::string_view clientNonce, std::string_view browserNonce,
                         const LinkEndpoints& endpoints);
std::string ClientProof(std::string_view secret, std::string_view clientNonce, std::string_view browserNonce,
                        const LinkEndpoints& endpoints);

// A text member of a message's arguments, or empty text.
std::string TextArgument(const Message& message, std::string_view key);

}  // namespace quorvel::protocol
