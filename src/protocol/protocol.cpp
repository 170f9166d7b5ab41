/*
 * Turns messages into length-prefixed JSON frames and back, and makes and compares the proofs of
 * the handshake. Outgoing data go from EncodeMessage through NewMessageFrame to WriteMessageFrame;
 * incoming data go from ReadMessageFrame to DecodeMessage. Errors travel as results, and the size
 * limit is checked when a frame is built, when it is written and when it is read. BrowserProof and
 * ClientProof share one helper and differ only in their label, so both sides must pass the nonces
 * in the same order.
 */
#include "protocol/protocol.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/crypto.hpp"

namespace quorvel::protocol {
namespace {

// Reads until `size` bytes have come, the stream ends or a read fails.
struct FullRead {
  std::size_t count = 0;
  std::optional<Error> error;
};

// A stream may hand over fewer bytes than asked for, so this loops until the buffer is full. An
// early end is not an error here: the caller compares the count with the size it wanted and words
// the failure itself.
FullRead readFull(ByteReader& reader, char* buffer, std::size_t size) {
  FullRead result;
  while (result.count < size) {
    auto got = reader.read(buffer + result.count, size - result.count);
    if (!got) {
      result.error = got.error();
      return result;
    }
    if (*got == 0) return result;
    result.count += *got;
  }
  return result;
}

std::string_view kindOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    case Json::value_t::binary: return "binary";
    default: return "number";
  }
}

// An unsigned integer member: negative, fractional or non-numeric values are refused.
Result<std::uint64_t> readUnsigned(const Json& value, std::string_view field) {
  // Null reads as zero, the same value the field has when its key is absent.
  if (value.is_null()) return 0;
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // The unsigned case has to be tested first, because is_number_integer is true for unsigned
  // numbers as well; what reaches this line is negative, such as -1.
  if (value.is_number_integer()) {
    return fail("json: cannot read number {} into Message.{} (unsigned integer expected)", value.dump(), field);
  }
  if (value.is_number_float()) {
    return fail("json: cannot read number {} into Message.{} (unsigned integer expected)", value.dump(), field);
  }
  return fail("json: cannot read {} into Message.{} (unsigned integer expected)", kindOf(value), field);
}

bool keyIs(std::string_view key, std::string_view field) {
  return key == field || json_detail::keyMatchesFolded(key, field);
}

}  // namespace

Result<std::string> EncodeMessage(const Message& message) {
  if (!message.Arguments.is_null() && !message.Arguments.is_object()) {
    return fail("arguments must be a JSON object, not {}", kindOf(message.Arguments));
  }
  std::string arguments;
  try {
    // dump throws when a string holds invalid UTF-8, and the catch turns that into an ordinary
    // error.
    arguments = message.Arguments.dump();
  } catch (const Json::exception& e) {
    return fail("{}", e.what());
  }
  // Written by hand to fix the order of the keys. Null arguments come out as "arguments":null,
  // which DecodeMessage accepts.
  return fmt::format(R"({{"channel":{},"opCode":{},"arguments":{}}})", message.Channel, message.OpCode, arguments);
}

Result<MessageFrame> NewMessageFrame(const Message& message) {
  auto encoded = EncodeMessage(message);
  if (!encoded) return fail("failed to marshal message with: {}", encoded.error().message);
  if (encoded->size() > kMaxFrameSize) {
    return fail("failed to marshal message with: message of {} bytes exceeds the limit of {} bytes",
                encoded->size(), kMaxFrameSize);
  }
  MessageFrame frame;
  frame.Size = static_cast<std::uint32_t>(encoded->size());
  frame.Data = std::move(*encoded);
  return frame;
}

Result<MessageFrame> ReadMessageFrame(ByteReader& reader, std::uint32_t maxSize) {
  std::array<char, 6> header{};
  auto size = readFull(reader, header.data(), 2);
  if (size.error) return fail("failed to read size with: {}", size.error->message);
  // No byte at all means that the peer stopped between frames, which callers recognise through
  // IsEndOfStream; a single byte is a broken header and gets its own message.
  if (size.count == 0) return fail(std::string(kEndOfStream));
  if (size.count < 2) return fail("size expected 2 bytes, but read {}", size.count);

  // The casts to an unsigned byte matter where char is signed, since a byte of 0x80 or more would
  // otherwise spread its sign bit over the result. Bytes 0x01 and 0x2C give 256 + 44 = 300.
  std::uint32_t length = (static_cast<std::uint8_t>(header[0]) << 8) | static_cast<std::uint8_t>(header[1]);
  if (length == kLongFrameMarker) {
    auto extended = readFull(reader, header.data() + 2, 4);
    if (extended.error) return fail("failed to read size with: {}", extended.error->message);
    if (extended.count < 4) return fail("size expected 6 bytes, but read {}", 2 + extended.count);
    length = 0;
    for (int i = 2; i < 6; ++i) length = (length << 8) | static_cast<std::uint8_t>(header[i]);
  }
  // A caller can tighten the limit, as for the handshake, but cannot raise it above kMaxFrameSize.
  // The check has to come before the resize, so that an announced length alone cannot make this
  // side allocate a huge buffer.
  const std::uint32_t limit = std::min(maxSize, kMaxFrameSize);
  if (length > limit) return fail("frame of {} bytes exceeds the limit of {} bytes", length, limit);

  MessageFrame frame;
  frame.Size = length;
  frame.Data.resize(length);
  auto data = readFull(reader, frame.Data.data(), length);
  if (data.error) return fail("failed to read data with: {}", data.error->message);
  if (length > 0 && data.count == 0) return fail(std::string(kEndOfStream));
  if (data.count < length) return fail("data expected {} bytes, but read {}", length, data.count);
  return frame;
}

Result<void> WriteMessageFrame(ByteWriter& writer, const MessageFrame& frame) {
  // The reader finds the next frame by counting the announced bytes, so a size that differs from
  // the data would put every later frame out of step.
  if (frame.Size != frame.Data.size()) {
    return fail("frame announces {} bytes but holds {}", frame.Size, frame.Data.size());
  }
  if (frame.Size > kMaxFrameSize) {
    return fail("frame of {} bytes exceeds the limit of {} bytes", frame.Size, kMaxFrameSize);
  }
  std::array<char, 6> header{};
  std::size_t headerSize = 2;
  // A size of exactly 0xFFFF must take the long form, because in the short form it would read as
  // the marker. For example, 70000 bytes is 0x00011170 and gives the header FF FF 00 01 11 70,
  // while 300 bytes gives just 01 2C.
  if (frame.Size < kLongFrameMarker) {
    header[0] = static_cast<char>(frame.Size >> 8);
    header[1] = static_cast<char>(frame.Size & 0xFF);
  } else {
    header[0] = header[1] = static_cast<char>(0xFF);
    for (int i = 0; i < 4; ++i) header[2 + i] = static_cast<char>((frame.Size >> (24 - 8 * i)) & 0xFF);
    headerSize = 6;
  }
  auto wrote = writer.write(header.data(), headerSize);
  if (!wrote) return fail("failed to write size with: {}", wrote.error().message);
  if (*wrote != headerSize) return fail("size expected {} bytes, but wrote {}", headerSize, *wrote);

  if (frame.Size == 0) return {};
  wrote = writer.write(frame.Data.data(), frame.Size);
  if (!wrote) return fail("failed to write data with: {}", wrote.error().message);
  if (*wrote != frame.Size) return fail("data expected {} bytes, but wrote {}", frame.Size, *wrote);
  return {};
}

// Keys that are not known are skipped and absent ones leave their defaults, but a known key with a
// value of the wrong kind fails the whole message.
Result<Message> DecodeMessage(std::string_view data) {
  auto parsed = parseJson(data, kMaxMessageDepth);
  if (!parsed) return std::unexpected(parsed.error());
  Message message;
  if (parsed->is_null()) return message;
  if (!parsed->is_object()) return fail("json: cannot read {} as Message (object expected)", kindOf(*parsed));
  for (const auto& [key, value] : parsed->items()) {
    if (keyIs(key, "channel")) {
      auto channel = readUnsigned(value, "channel");
      if (!channel) return std::unexpected(channel.error());
      message.Channel = *channel;
    } else if (keyIs(key, "opCode")) {
      auto opCode = readUnsigned(value, "opCode");
      if (!opCode) return std::unexpected(opCode.error());
      message.OpCode = *opCode;
    } else if (keyIs(key, "arguments")) {
      if (!value.is_null() && !value.is_object()) {
        return fail("json: cannot read {} into Message.arguments (object expected)", kindOf(value));
      }
      message.Arguments = value;
    }
  }
  return message;
}

Result<CJAEvent> DecodeCJAEvent(const Json& value) {
  CJAEvent event;
  if (value.is_null()) return event;
  if (!value.is_object()) return fail("json: cannot read {} as CJAEvent (object expected)", kindOf(value));
  for (const auto& [key, item] : value.items()) {
    if (keyIs(key, "eventType")) {
      // A null type is treated like an absent one and leaves the text empty.
      if (item.is_null()) continue;
      if (!item.is_string()) {
        return fail("json: cannot read {} into CJAEvent.eventType (string expected)", kindOf(item));
      }
      event.EventType = item.get<std::string>();
    } else if (keyIs(key, "arguments")) {
      if (!item.is_null() && !item.is_object()) {
        return fail("json: cannot read {} into CJAEvent.arguments (object expected)", kindOf(item));
      }
      event.Arguments = item;
    }
  }
  return event;
}

namespace {

// Joins the label, nonces and ends with line breaks and returns the keyed hash as hexadecimal
// text, or empty text on failure. The order of the fields is part of the protocol: changing it on
// one side alone makes every proof fail.
std::string proof(std::string_view label, std::string_view secret, std::string_view clientNonce,
                  std::string_view browserNonce, const LinkEndpoints& endpoints) {
  // Neither end can be empty or hold a line break, so each input has only one reading.
  if (endpoints.client.empty() || endpoints.browser.empty() ||
      (endpoints.client + endpoints.browser).find('\n') != std::string::npos) {
    return {};
  }
  const std::string text =
      fmt::format("{}\n{}\n{}\n{}\n{}", label, clientNonce, browserNonce, endpoints.client, endpoints.browser);
  auto digest = platform::hmacSha256(secret, text);
  // Nothing can match an empty proof: the handshake then fails on both sides.
  if (!digest) return {};
  return platform::hexEncode(*digest);
}

}  // namespace

Result<std::string> NewLinkSecret() {
  auto secret = platform::randomHex(32);
  if (!secret) return fail("failed to make a link secret");
  return secret;
}

Result<std::string> NewLinkNonce() {
  auto nonce = platform::randomHex(32);
  if (!nonce) return fail("failed to make a link nonce");
  return nonce;
}

bool IsLinkNonce(std::string_view text) {
  // Accepts digits of either case, though the proof is computed over the text exactly as it was
  // sent, so a nonce must not be changed to another case on the way.
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string BrowserProof(std::string_view secret, std::string_view clientNonce, std::string_view browserNonce,
                         const LinkEndpoints& endpoints) {
  return proof("quorvel secure browser", secret, clientNonce, browserNonce, endpoints);
}

std::string ClientProof(std::string_view secret, std::string_view clientNonce, std::string_view browserNonce,
                        const LinkEndpoints& endpoints) {
  return proof("quorvel main program", secret, clientNonce, browserNonce, endpoints);
}

// Absent, non-text and empty members all look the same to the caller. The handshake relies on
// this: empty text fails both the nonce check and the proof comparison.
std::string TextArgument(const Message& message, std::string_view key) {
  if (!message.Arguments.is_object()) return {};
  auto found = message.Arguments.find(key);
  if (found == message.Arguments.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

Result<std::uint16_t> LinkPortFromEnvironment() {
  const char* text = std::getenv(kPortVariable);
  // A variable that is set but empty counts as unset.
  if (text == nullptr || *text == '\0') return kDefaultPort;
  char* end = nullptr;
  const long port = std::strtol(text, &end, 10);
  // Text after the number, as in "80x", leaves end on the x and is refused. Text without digits
  // leaves end at its start and is refused too, and a number too large for long is clamped by
  // strtol to a value outside the range.
  if (*end != '\0' || port < 1 || port > 65535) return fail("{} is not a port number: {}", kPortVariable, text);
  return static_cast<std::uint16_t>(port);
}

std::string ListeningReport(std::uint16_t port) { return fmt::format("listening 127.0.0.1:{}\n", port); }

bool SecretsMatch(std::string_view expected, std::string_view offered) {
  // An empty expected value is what a failed proof looks like, so it must be refused before the
  // comparison; otherwise an equally empty offer could match it.
  return !expected.empty() && platform::constantTimeEqual(expected, offered);
}

}  // namespace quorvel::protocol
