/*
 * Exercises the frame codec, the message decoder, the link proofs with their handshake, and the
 * socket reader. Most codec tests run in memory: one stub reader hands out prepared pieces, one
 * stub writer records bytes, and the long-message test feeds what the writer recorded back into
 * the reader. The handshake test passes messages directly between the two state machines, so their
 * order is set by the test itself. Only the last test opens a real loopback connection, because a
 * blocked read cannot be shown with the stubs. Error texts are mostly compared word for word, so
 * rewording one in the protocol code means changing it here too.
 */
#include "protocol/protocol.hpp"
#include "protocol/handshake.hpp"
#include "protocol/socket_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <optional>
#include <vector>

namespace quorvel::protocol {
namespace {

// Hands out the given pieces one read at a time, then the end of the stream or a failure.
class PieceReader final : public ByteReader {
 public:
  // Without a failure the reader ends in a 0-byte read, which stands for the end of the stream.
  explicit PieceReader(std::deque<std::string> pieces, std::optional<std::string> failure = std::nullopt)
      : pieces_(std::move(pieces)), failure_(std::move(failure)) {}
  // One call never crosses from one piece into the next, so the borders between pieces are the
  // short reads that the frame reader has to join. An empty piece would return 0 and look like the
  // end of the stream.
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    if (pieces_.empty()) {
      // The failure comes only after the last piece is used up, and it repeats on further reads.
      if (failure_) return fail(*failure_);
      return 0;
    }
    std::string& piece = pieces_.front();
    std::size_t n = std::min(size, piece.size());
    piece.copy(buffer, n);
    // The unread rest stays at the front: a 42-byte piece read into a 2-byte buffer leaves 40
    // bytes for the next call.
    piece.erase(0, n);
    if (piece.empty()) pieces_.pop_front();
    return n;
  }

 private:
  std::deque<std::string> pieces_;
  std::optional<std::string> failure_;
};

// Keeps what is written; can fail or stop short at the n-th write.
class RecordingWriter final : public ByteWriter {
 public:
  std::string bytes;
  // Writes are numbered from 0, so -1 matches none of them and switches that fault off.
  int failAt = -1, shortAt = -1, writes = 0;
  Result<std::size_t> write(const char* data, std::size_t size) override {
    int index = writes++;
    if (index == failAt) return fail("broken pipe");
    // A short write still counts as a success and returns the smaller number, so the caller has to
    // compare it with what it asked for.
    if (index == shortAt) size = size / 2;
    bytes.append(data, size);
    return size;
  }
};

// High byte first: 300 is 0x012C and gives 0x01, 0x2C. The braces build the string from two
// characters, so a zero byte, as in the size 40, is kept.
std::string sizeBytes(std::uint16_t size) {
  return std::string{static_cast<char>(size >> 8), static_cast<char>(size & 0xFF)};
}

TEST(MessageFrameTest, ShowRequestEncodesInKeyOrderWithBigEndianSize) {
  auto frame = NewMessageFrame(Message{ChannelInput, OpCodeShowRequest, Json::object()});
  ASSERT_TRUE(frame) << frame.error().message;
  // Compared as text, so the order of the keys and the absence of spaces are part of what is
  // checked.
  EXPECT_EQ(frame->Data, R"({"channel":1,"opCode":1,"arguments":{}})");
  RecordingWriter writer;
  ASSERT_TRUE(WriteMessageFrame(writer, *frame));
  // The size counts the data alone, without its own two bytes.
  EXPECT_EQ(writer.bytes, sizeBytes(static_cast<std::uint16_t>(frame->Data.size())) + frame->Data);

  auto navigate = NewMessageFrame(Message{ChannelInput, OpCodeNavigateRequest, Json{{"url", "/Logon.aspx"}}});
  ASSERT_TRUE(navigate);
  EXPECT_EQ(navigate->Data, R"({"channel":1,"opCode":5,"arguments":{"url":"/Logon.aspx"}})");
  // A default Json is null, and it is written out as null instead of the key being dropped.
  auto none = NewMessageFrame(Message{ChannelOutput, OpCodeShutdownResponse, Json()});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Data, R"({"channel":2,"opCode":12,"arguments":null})");
}

TEST(MessageFrameTest, ThreeHundredByteFrameStartsWith0x012C) {
  MessageFrame frame{300, std::string(300, 'x')};
  RecordingWriter writer;
  ASSERT_TRUE(WriteMessageFrame(writer, frame));
  // Two size bytes plus 300 data bytes.
  ASSERT_EQ(writer.bytes.size(), 302u);
  EXPECT_EQ(static_cast<unsigned char>(writer.bytes[0]), 0x01);
  EXPECT_EQ(static_cast<unsigned char>(writer.bytes[1]), 0x2C);
}

TEST(MessageFrameTest, ReadsFramesAndEndsBetweenThemWithPlainEndOfStream) {
  std::string a = R"({"channel":2,"opCode":2,"arguments":{}})";
  std::string b = std::string(40, 'y');
  // The second frame's 40 bytes arrive as 16 and 24, its size bytes one at a time.
  PieceReader reader({sizeBytes(a.size()) + a, sizeBytes(40).substr(0, 1), sizeBytes(40).substr(1), b.substr(0, 16),
                      b.substr(16)});
  auto first = ReadMessageFrame(reader);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->Data, a);
  auto second = ReadMessageFrame(reader);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->Size, 40u);
  EXPECT_EQ(second->Data, b);
  // The stream stops exactly on a frame border here, which is an ordinary end; a cut inside the
  // size or part way through the data gives a counted error, as the next test shows.
  auto end = ReadMessageFrame(reader);
  ASSERT_FALSE(end);
  EXPECT_TRUE(IsEndOfStream(end.error()));
}

TEST(MessageFrameTest, ReadFailuresCarryTheirTexts) {
  struct Case {
    std::deque<std::string> pieces;
    std::optional<std::string> failure;
    std::string expected;
  };
  // A size of 40 with no data at all gives the plain end-of-stream text, while 10 of 40 bytes
  // gives the counted one. After the marker 0xFFFF the size takes 6 bytes (2 for the marker, 4 for
  // the length), so three bytes are reported as 3 of 6. The last case announces 0x7FFFFFFF bytes
  // and is refused on that number alone, since no data follows. Where a literal holds a zero byte
  // its length is given, or the string would end there.
  const std::vector<Case> cases = {
      {{std::string(1, '\x01')}, std::nullopt, "size expected 2 bytes, but read 1"},
      {{sizeBytes(40) + std::string(10, 'z')}, std::nullopt, "data expected 40 bytes, but read 10"},
      {{sizeBytes(40)}, std::nullopt, std::string(kEndOfStream)},
      {{}, "connection refused", "failed to read size with: connection refused"},
      {{sizeBytes(40) + "abc"}, "connection reset", "failed to read data with: connection reset"},
      {{std::string("\xFF\xFF\x00", 3)}, std::nullopt, "size expected 6 bytes, but read 3"},
      {{"\xFF\xFF\x7F\xFF\xFF\xFF"}, std::nullopt, "frame of 2147483647 bytes exceeds the limit of 4194304 bytes"},
  };
  for (const auto& c : cases) {
    PieceReader reader(c.pieces, c.failure);
    auto frame = ReadMessageFrame(reader);
    ASSERT_FALSE(frame) << c.expected;
    EXPECT_EQ(frame.error().message, c.expected);
  }
}

// Framing and decoding judge separately: an empty frame is well formed, but its empty text is not
// JSON.
TEST(MessageFrameTest, SizeZeroFrameReadsButDoesNotDecode) {
  PieceReader reader({sizeBytes(0)});
  auto frame = ReadMessageFrame(reader);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->Size, 0u);
  EXPECT_FALSE(DecodeMessage(frame->Data));
}

TEST(MessageFrameTest, WriteFailuresCarryTheirTexts) {
  MessageFrame frame{40, std::string(40, 'w')};
  struct Case {
    int failAt, shortAt;
    std::string expected;
  };
  // The size goes out as write 0 and the data as write 1, so the index picks the part that fails.
  // Halving gives 1 of 2 bytes and 20 of 40. A short write is reported as an error, not continued.
  const std::vector<Case> cases = {
      {0, -1, "failed to write size with: broken pipe"},
      {-1, 0, "size expected 2 bytes, but wrote 1"},
      {1, -1, "failed to write data with: broken pipe"},
      {-1, 1, "data expected 40 bytes, but wrote 20"},
  };
  for (const auto& c : cases) {
    RecordingWriter writer;
    writer.failAt = c.failAt;
    writer.shortAt = c.shortAt;
    auto wrote = WriteMessageFrame(writer, frame);
    ASSERT_FALSE(wrote) << c.expected;
    EXPECT_EQ(wrote.error().message, c.expected);
  }
}

// Messages too long for the 16-bit size travel as 0xFFFF plus a 32-bit length, whole.
TEST(MessageFrameTest, LongListArrivesIntactThroughTheExtendedSize) {
  // Each entry takes over 100 bytes as text, so 2000 of them pass 200,000 bytes: well above the
  // 65,535 that two bytes can express and below the 4 MiB limit.
  Json values = Json::array();
  for (int i = 0; i < 2000; ++i) {
    values.push_back({{"id", i}, {"caseNumber", fmt::format("2:24-cr-{:05}", i)}, {"defendant", "A. Defendant"},
                      {"href", fmt::format("/Appointment.aspx?id={}&profile=7", i)}});
  }
  Message message{ChannelOutput, OpCodeJavascriptEvent,
                  Json{{"eventType", "onAppointments"}, {"eventArguments", {{"values", values}}}}};
  auto frame = NewMessageFrame(message);
  ASSERT_TRUE(frame);
  // Guards the test itself: with a shorter list the rest would pass through the short form and
  // prove nothing about the long one.
  ASSERT_GT(frame->Size, 0xFFFFu);
  RecordingWriter writer;
  ASSERT_TRUE(WriteMessageFrame(writer, *frame));
  EXPECT_EQ(writer.bytes.substr(0, 2), "\xFF\xFF");
  PieceReader reader({writer.bytes});
  auto read = ReadMessageFrame(reader);
  ASSERT_TRUE(read) << read.error().message;
  auto decoded = DecodeMessage(read->Data);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, message);

  // Exactly 0xFFFF bytes also take the long form, so the marker is never a plain size.
  MessageFrame edge{0xFFFF, std::string(0xFFFF, 'e')};
  RecordingWriter edgeWriter;
  ASSERT_TRUE(WriteMessageFrame(edgeWriter, edge));
  // Two marker bytes, four length bytes and 65,535 data bytes make 65,541.
  EXPECT_EQ(edgeWriter.bytes.size(), 6u + 0xFFFF);
  PieceReader edgeReader({edgeWriter.bytes});
  auto edgeRead = ReadMessageFrame(edgeReader);
  ASSERT_TRUE(edgeRead);
  EXPECT_EQ(edgeRead->Data, edge.Data);
}

TEST(MessageFrameTest, MessageOverTheCapIsRefused) {
  // The blob alone is as long as the cap, so the keys and quotes around it push the message over.
  Message huge{ChannelOutput, OpCodeJavascriptEvent, Json{{"blob", std::string(kMaxFrameSize, 'h')}}};
  auto frame = NewMessageFrame(huge);
  ASSERT_FALSE(frame);
  EXPECT_TRUE(frame.error().message.starts_with("failed to marshal message with: message of "));
  // Text that is not UTF-8 cannot be encoded either.
  auto bad = NewMessageFrame(Message{ChannelInput, OpCodeNavigateRequest, Json{{"url", "\xC3\x28"}}});
  // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte (0x80 to 0xBF).
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("failed to marshal message with: "));
}

TEST(MessageDecodeTest, AcceptsAnyKeyOrderAndNullArguments) {
  auto m = DecodeMessage(R"({"arguments":{"url":"x"},"opCode":5,"channel":1})");
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (Message{1, 5, Json{{"url", "x"}}}));
  auto bare = DecodeMessage(R"({"channel":2,"opCode":12})");
  ASSERT_TRUE(bare);
  // Leaving the arguments out is accepted and gives the same null as writing it.
  EXPECT_TRUE(bare->Arguments.is_null());
  auto null = DecodeMessage("null");
  ASSERT_TRUE(null);
  // A bare JSON null is accepted as a default message, unlike the other non-object values refused
  // in the next test.
  EXPECT_EQ(*null, Message{});
  auto big = DecodeMessage(R"({"channel":2,"opCode":18446744073709551615})");
  ASSERT_TRUE(big);
  // This is 2^64 - 1, the largest unsigned 64-bit value; a detour through a double would round it
  // up to 2^64.
  EXPECT_EQ(big->OpCode, 18446744073709551615u);
}

TEST(MessageDecodeTest, RefusesWhatIsNotAMessage) {
  // The inputs fall into three groups: text that is no JSON object, fields of the wrong type, and
  // numbers out of range. 1e30 is a valid double but exceeds 64 bits, while 1e999 does not even
  // fit a double, and that is refused inside the arguments as well.
  for (const char* data : {"", "not json", "[1,2]", "\"text\"", "42", R"({"channel":-1,"opCode":1})",
                           R"({"channel":1,"opCode":1.5})", R"({"channel":"1","opCode":1})",
                           R"({"channel":1,"opCode":1,"arguments":[1]})", R"({"channel":1,"opCode":1,"arguments":"x"})",
                           R"({"channel":1,"opCode":1e30})", R"({"channel":1,"opCode":1e999})",
                           R"({"channel":1,"opCode":1,"arguments":{"n":-1e999}})"}) {
    EXPECT_FALSE(DecodeMessage(data)) << data;
  }
}

TEST(CJAEventTest, DecodesTypeAndArgumentsAndRefusesWrongTypes) {
  auto event = DecodeCJAEvent(Json{{"eventType", "onAlert"}, {"arguments", {{"message", "Saved"}}}});
  ASSERT_TRUE(event);
  EXPECT_EQ(event->EventType, "onAlert");
  EXPECT_EQ(event->Arguments, (Json{{"message", "Saved"}}));
  auto numeric = DecodeCJAEvent(Json{{"eventType", 7}});
  ASSERT_FALSE(numeric);
  // The text names the JSON type found, the field and the type wanted.
  EXPECT_EQ(numeric.error().message, "json: cannot read number into CJAEvent.eventType (string expected)");
  EXPECT_FALSE(DecodeCJAEvent(Json::array()));
  EXPECT_FALSE(DecodeCJAEvent(Json{{"eventType", "x"}, {"arguments", "y"}}));
}

TEST(LinkSecretTest, FreshSecretsDifferAndMatchOnlyThemselves) {
  auto a = NewLinkSecret();
  auto b = NewLinkSecret();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(SecretsMatch(*a, *a));
  EXPECT_FALSE(SecretsMatch(*a, *b));
  // A prefix does not match, even with 63 of 64 characters right.
  EXPECT_FALSE(SecretsMatch(*a, a->substr(0, 63)));
  // Two empty strings are equal yet refused, so a secret that was never set lets nobody in.
  EXPECT_FALSE(SecretsMatch("", ""));
}

TEST(LinkSecretTest, HandshakeProofsDependOnEverythingAndNeitherServesForTheOther) {
  const std::string secret(64, '5'), client(64, 'c'), browser(64, 'b');
  const LinkEndpoints ends{"127.0.0.1:50123", "127.0.0.1:10000"};
  const std::string proof = BrowserProof(secret, client, browser, ends);
  EXPECT_EQ(proof.size(), 64u);
  // The proof depends on its inputs alone, which lets each side work out the other's proof and
  // compare.
  EXPECT_EQ(proof, BrowserProof(secret, client, browser, ends));
  // A peer that echoes the other side's proof, swaps the nonces or guesses the secret gets nowhere.
  EXPECT_NE(proof, ClientProof(secret, client, browser, ends));
  EXPECT_NE(proof, BrowserProof(secret, browser, client, ends));
  EXPECT_NE(proof, BrowserProof(std::string(64, '6'), client, browser, ends));
  // Nor does a proof made for a connection with other ends.
  for (const LinkEndpoints& other : {LinkEndpoints{"127.0.0.1:50124", "127.0.0.1:10000"},
                                     LinkEndpoints{"127.0.0.1:50123", "127.0.0.1:10001"},
                                     LinkEndpoints{"127.0.0.2:50123", "127.0.0.1:10000"},
                                     LinkEndpoints{"127.0.0.1:10000", "127.0.0.1:50123"}}) {
    // The first three cases change a port or an address; the last swaps the two ends, so the role
    // of each end counts too.
    EXPECT_NE(proof, BrowserProof(secret, client, browser, other)) << other.client << " " << other.browser;
  }
  // Without both ends there is no proof at all, so no two readings of one input.
  EXPECT_EQ(BrowserProof(secret, client, browser, LinkEndpoints{"", "127.0.0.1:10000"}), "");
  // A line break inside an end is refused just like an empty end.
  EXPECT_EQ(ClientProof(secret, client, browser, LinkEndpoints{"127.0.0.1:1\n2", "3"}), "");
  EXPECT_EQ(proof.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(IsLinkNonce(client));
  // One digit short, one too long, the right length with a letter just past f, and empty.
  for (const std::string& nonce : {std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'g'), std::string()}) {
    EXPECT_FALSE(IsLinkNonce(nonce)) << nonce;
  }
}

// The two state machines with the ends each side sees: a direct connection (both see the same
// ends) completes; a handshake relayed between two connections fails on both sides, whichever end
// differs. The browser is also handed the proof the client would make for the ends it sees.
TEST(LinkHandshakeTest, ProofsHoldOnlyForTheConnectionBothSidesSee) {
  const std::string secret(64, '5');
  const LinkEndpoints seenByClient{"127.0.0.1:50123", "127.0.0.1:10000"};
  const std::vector<std::pair<LinkEndpoints, bool>> cases = {
      {seenByClient, true},
      {{"127.0.0.1:50999", "127.0.0.1:10000"}, false},  // the relay's own connection to the browser
      {{"127.0.0.1:50123", "127.0.0.1:10001"}, false},  // the browser on another port
      {{"127.0.0.2:50123", "127.0.0.1:10000"}, false},  // the client's port, from another address
  };
  for (const auto& [seenByBrowser, same] : cases) {
    SCOPED_TRACE(seenByBrowser.client + " -> " + seenByBrowser.browser);
    ClientHandshake client(secret, seenByClient);
    BrowserHandshake browser(secret, seenByBrowser);
    // The messages run in this order: the client's nonce, the browser's nonce with its proof, the
    // client's proof, the browser's verdict.
    auto challenge = client.start();
    ASSERT_TRUE(challenge);
    auto answer = browser.take(*challenge);
    // The browser cannot see a mismatch yet: it has only a nonce from the client, so it answers in
    // the relayed cases too.
    ASSERT_EQ(answer.state, HandshakeState::Waiting);
    ASSERT_TRUE(answer.reply);
    auto checked = client.take(*answer.reply);
    if (same) {
      ASSERT_EQ(checked.state, HandshakeState::Waiting);
      ASSERT_TRUE(checked.reply);
      // The browser is the first to reach Proven; the client stays Waiting until it has taken the
      // verdict.
      auto verdict = browser.take(*checked.reply);
      EXPECT_EQ(verdict.state, HandshakeState::Proven);
      ASSERT_TRUE(verdict.reply);
      EXPECT_EQ(client.take(*verdict.reply).state, HandshakeState::Proven);
      continue;
    }
    EXPECT_EQ(checked.state, HandshakeState::Failed);
    EXPECT_FALSE(checked.reply) << "the client proved the secret to a relayed browser proof";
    // What the client would have proved for its own connection does not convince the browser.
    const std::string clientProof =
        ClientProof(secret, TextArgument(*challenge, "nonce"), TextArgument(*answer.reply, "nonce"), seenByClient);
    // The failed client sent no proof, so the test builds one by hand from both nonces. It is
    // bound to the ends the client sees, while the browser checks against its own, so they differ
    // although the secret is right.
    auto verdict = browser.take(Message{ChannelInput, OpCodeAuthenticateRequest, Json{{"proof", clientProof}}});
    EXPECT_EQ(verdict.state, HandshakeState::Failed);
    ASSERT_TRUE(verdict.reply);
    EXPECT_EQ(verdict.reply->Arguments, (Json{{"accepted", false}}));
  }
}

TEST(MessageFrameTest, AFrameOverTheCallersLimitIsRefusedBeforeItsDataIsRead) {
  // 0x1001 is 4097, one byte over the limit of 4096. All the data is at hand, so the refusal comes
  // from the announced size and not from a short read.
  PieceReader reader({std::string("\x10\x01", 2) + std::string(4097, 'x')});
  auto frame = ReadMessageFrame(reader, kMaxHandshakeFrameSize);
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error().message, "frame of 4097 bytes exceeds the limit of 4096 bytes");
}

TEST(MessageDecodeTest, DeeplyNestedArgumentsAreRefused) {
  const auto nested = [](std::size_t depth) {
    return R"({"channel":1,"opCode":7,"arguments":{"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
  };
  // The message and its arguments are two levels of their own.
  EXPECT_TRUE(DecodeMessage(nested(kMaxMessageDepth - 2)));
  // With the limit of 64, 62 arrays plus the two outer levels still fit, and 63 make 65.
  EXPECT_FALSE(DecodeMessage(nested(kMaxMessageDepth - 1)));
  // Depth this far beyond the limit must end in the same error and not exhaust the stack.
  auto deep = DecodeMessage(nested(100'000));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "json: nested deeper than 64 levels");
}

// A reader told to stop when a flag clears ends a read that waits on a silent peer as the end of
// the stream, without the socket being shut down (Winsock leaves such a read blocked), reads what
// arrives while the flag holds, and keeps its deadline.
TEST(SocketReaderTest, AReadWaitingOnASilentPeerEndsWhenItsFlagClears) {
  using namespace std::chrono_literals;
  asio::io_context io;
  // Port 0 lets the system choose a free port. The connect below can finish before accept is
  // called, because the listening socket queues the connection.
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  asio::ip::tcp::socket peer(io), socket(io);
  peer.connect(acceptor.local_endpoint());
  acceptor.accept(socket);

  // Declared before the reader, which is given its address, so the flag is destroyed after it.
  std::atomic<bool> keepReading{true};
  SocketReader reader(socket);
  reader.stopWhenCleared(&keepReading);
  asio::write(peer, asio::buffer(std::string("ab")));
  char buffer[8];
  auto got = reader.read(buffer, sizeof buffer);
  ASSERT_TRUE(got);
  // The read returns with the two bytes that arrived and does not wait to fill the buffer of
  // eight.
  EXPECT_EQ(std::string(buffer, *got), "ab");

  reader.setDeadline(std::chrono::steady_clock::now() + 250ms);
  auto late = reader.read(buffer, sizeof buffer);
  ASSERT_FALSE(late);
  // A passed deadline is an error, whereas a cleared flag gives a successful read of 0 bytes.
  EXPECT_EQ(late.error().message, "timed out");
  // The old deadline has passed by now; left in place, it would end the next read before the flag
  // could.
  reader.setDeadline(std::nullopt);

  // The read blocks, so it runs on its own thread while this one clears the flag.
  auto stopped = std::async(std::launch::async, [&] { return reader.read(buffer, sizeof buffer); });
  EXPECT_EQ(stopped.wait_for(300ms), std::future_status::timeout) << "the read waits while the flag holds";
  keepReading.store(false);
  // Noted before the peer is closed, so that a read freed only by the close still counts as a
  // failure. Without that close, get() would wait forever.
  const bool ended = stopped.wait_for(5s) == std::future_status::ready;
  if (!ended) peer.close();  // frees the read, so that the test ends
  auto end = stopped.get();
  ASSERT_TRUE(ended) << "the read did not end when its flag cleared";
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 0u);
}

}  // namespace
}  // namespace quorvel::protocol
