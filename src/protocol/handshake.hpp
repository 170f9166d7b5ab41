// The handshake that opens every connection of the control link, as two small state machines that
// know nothing of sockets: each is given the messages its peer sent and says what to send back and
// whether the peer has proved the secret.
//
//   client  15 {"nonce": Nc}
//   browser 16 {"nonce": Nb, "proof": BrowserProof(secret, Nc, Nb, ends)}
//   client  15 {"proof": ClientProof(secret, Nc, Nb, ends)}   (only once the browser's proof checked)
//   browser 16 {"accepted": true}, or {"accepted": false} and the connection is closed
//
// `ends` are the two ends of the connection as the side at hand sees them (socket_stream.hpp), so
// the proofs hold for this one connection: relayed to another, they fail on both sides.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/protocol.hpp"

namespace quorvel::protocol {

enum class HandshakeState { Waiting, Proven, Failed };

struct HandshakeStep {
  HandshakeState state = HandshakeState::Waiting;
  // What to send to the peer now, if anything.
  std::optional<Message> reply;
  // Why the handshake failed (for the log).
  std::string reason;
};

// The secure browser's side: answers the client's challenge, then checks its proof.
class BrowserHandshake {
 public:
  BrowserHandshake(std::string secret, LinkEndpoints endpoints)
      : secret_(std::move(secret)), endpoints_(std::move(endpoints)) {}
  HandshakeStep take(const Message& message);

 private:
  std::string secret_;
  LinkEndpoints endpoints_;
  std::string clientNonce_;
  std::string browserNonce_;
  HandshakeState state_ = HandshakeState::Waiting;
};

// The main program's side: challenges the browser, checks its proof before proving anything in
// turn, then waits for the browser to accept.
class ClientHandshake {
 public:
  ClientHandshake(std::string secret, LinkEndpoints endpoints)
      : secret_(std::move(secret)), endpoints_(std::move(endpoints)) {}
  // The first message: the challenge.
  Result<Message> start();
  HandshakeStep take(const Message& message);

 private:
  std::string secret_;
  LinkEndpoints endpoints_;
  std::string clientNonce_;
  bool proved_ = false;  // this side's proof has been sent
  HandshakeState state_ = HandshakeState::Waiting;
};

}  // namespace quorvel::protocol
