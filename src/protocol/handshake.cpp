/*
 * Runs both sides of the handshake one message at a time, with each side keeping its progress in
 * its own fields between calls. The client calls start() first and passes each answer to take();
 * the browser side has only take(), and its first message must be the challenge. On each side the
 * first take() fixes the nonces and the second settles the outcome. A failure at any step is
 * final, because the state leaves Waiting and later messages are refused.
 */
#include "protocol/handshake.hpp"

namespace quorvel::protocol {
namespace {

HandshakeStep failed(HandshakeState& state, std::string reason, std::optional<Message> reply = std::nullopt) {
  state = HandshakeState::Failed;
  return {HandshakeState::Failed, std::move(reply), std::move(reason)};
}

Message answer(Json arguments) { return Message{ChannelOutput, OpCodeAuthenticateResponse, std::move(arguments)}; }
Message request(Json arguments) { return Message{ChannelInput, OpCodeAuthenticateRequest, std::move(arguments)}; }

}  // namespace

HandshakeStep BrowserHandshake::take(const Message& message) {
  // A message that arrives after Proven also lands here, and it turns the state to Failed.
  if (state_ != HandshakeState::Waiting) return failed(state_, "the handshake is over");
  if (message.OpCode != OpCodeAuthenticateRequest) return failed(state_, "not a handshake");
  // An empty browser nonce marks the first round. Both nonces are stored only once the new one has
  // been made, and the second round needs exactly these two to recompute the client's proof.
  if (browserNonce_.empty()) {
    std::string clientNonce = TextArgument(message, "nonce");
    if (!IsLinkNonce(clientNonce)) return failed(state_, "no challenge");
    auto nonce = NewLinkNonce();
    if (!nonce) return failed(state_, nonce.error().message);
    clientNonce_ = std::move(clientNonce);
    browserNonce_ = std::move(*nonce);
    return {HandshakeState::Waiting,
            answer(Json{{"nonce", browserNonce_}, {"proof", BrowserProof(secret_, clientNonce_, browserNonce_, endpoints_)}}),
            {}};
  }
  if (!SecretsMatch(ClientProof(secret_, clientNonce_, browserNonce_, endpoints_), TextArgument(message, "proof"))) {
    return failed(state_, "wrong proof", answer(Json{{"accepted", false}}));
  }
  state_ = HandshakeState::Proven;
  return {HandshakeState::Proven, answer(Json{{"accepted", true}}), {}};
}

Result<Message> ClientHandshake::start() {
  auto nonce = NewLinkNonce();
  if (!nonce) return std::unexpected(nonce.error());
  clientNonce_ = std::move(*nonce);
  return request(Json{{"nonce", clientNonce_}});
}

HandshakeStep ClientHandshake::take(const Message& message) {
  // The client nonce stays empty until start() has succeeded, so an answer taken before that is
  // refused.
  if (state_ != HandshakeState::Waiting || clientNonce_.empty()) return failed(state_, "the handshake is over");
  if (message.OpCode != OpCodeAuthenticateResponse) {
    return failed(state_, fmt::format("unexpected answer with op code {}", message.OpCode));
  }
  if (!proved_) {
    const std::string browserNonce = TextArgument(message, "nonce");
    if (!IsLinkNonce(browserNonce) ||
        !SecretsMatch(BrowserProof(secret_, clientNonce_, browserNonce, endpoints_), TextArgument(message, "proof"))) {
      return failed(state_, "wrong proof of the link secret");
    }
    proved_ = true;
    return {HandshakeState::Waiting, request(Json{{"proof", ClientProof(secret_, clientNonce_, browserNonce, endpoints_)}}), {}};
  }
  // Only a literal true counts as acceptance: a missing member, a null or a number such as 1 is a
  // refusal.
  const Json accepted = message.Arguments.is_object() ? message.Arguments.value("accepted", Json()) : Json();
  if (!accepted.is_boolean() || !accepted.get<bool>()) return failed(state_, "this side's proof was refused");
  state_ = HandshakeState::Proven;
  return {HandshakeState::Proven, std::nullopt, {}};
}

}  // namespace quorvel::protocol
