// Fuzz target: arbitrary bytes as they would arrive on the control link. Frames are read in pieces
// whose sizes the input chooses, every frame is decoded as a message, and every message that
// decodes must encode and decode back to itself. Every message is also handed to both sides of the
// handshake, as a stranger's would be: neither side may ever take it for proof of the secret (the
// input cannot know the random challenge). Page event arguments go through the page event decoder
// and the page-call binding the same way.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "binding.hpp"
#include "protocol/handshake.hpp"
#include "protocol/protocol.hpp"

namespace {

using namespace quorvel::protocol;

class FuzzReader final : public ByteReader {
 public:
  FuzzReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  quorvel::Result<std::size_t> read(char* buffer, std::size_t want) override {
    if (pos_ >= size_) return 0;
    // Piece sizes of 1 to 8 bytes, or the whole rest, chosen by the byte under the cursor.
    std::size_t piece = (data_[pos_] & 0x08) != 0 ? (data_[pos_] & 0x07) + 1 : size_;
    std::size_t n = std::min({want, piece, size_ - pos_});
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto onEvent = quorvel::securebrowser::MakeBinding(
      std::function<void(CJAEvent)>([](CJAEvent event) { require(event.Arguments.is_null() || event.Arguments.is_object()); }));

  FuzzReader reader(data, size);
  const LinkEndpoints ends{"127.0.0.1:50000", "127.0.0.1:10000"};
  BrowserHandshake browser("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", ends);
  ClientHandshake client("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", ends);
  require(client.start().has_value());
  for (int frames = 0; frames < 64; ++frames) {
    // The first frame is read as a connection that has not proved the secret reads it.
    auto frame = ReadMessageFrame(reader, frames == 0 ? kMaxHandshakeFrameSize : kMaxFrameSize);
    if (!frame) break;
    require(frame->Size == frame->Data.size() && frame->Size <= kMaxFrameSize);
    auto message = DecodeMessage(frame->Data);
    if (!message) continue;
    require(browser.take(*message).state != HandshakeState::Proven);
    require(client.take(*message).state != HandshakeState::Proven);
    auto again = NewMessageFrame(*message);
    if (again) {
      auto decoded = DecodeMessage(again->Data);
      require(decoded.has_value() && *decoded == *message);
    }
    if (message->Arguments.is_object()) {
      (void)DecodeCJAEvent(message->Arguments.value("eventArguments", quorvel::Json()));
    }
    (void)onEvent(frame->Data);
  }
  return 0;
}
