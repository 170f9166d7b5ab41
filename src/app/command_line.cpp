/*
 * Runs one named operation from the command line. runCall hands the app a shell that talks through
 * the given streams, looks up the operation, parses each remaining word as JSON and streams the
 * answer to `out`. Prompts and errors go to `err`, so they never mix with the JSON. A missing or
 * unknown name returns 2, a later failure 1.
 */
#include "app/command_line.hpp"

#include <vector>

#include "app/operations.hpp"

namespace quorvel {
namespace {

class CommandLineShell final : public ShellContext {
 public:
  CommandLineShell(std::istream& in, std::ostream& err) : in_(in), err_(err) {}

  void EmitEvent(std::string_view, std::optional<std::string>) override {}

  Result<std::string> OpenFileDialog(const OpenFileDialogOptions& options) override {
    err_ << options.Title << ": enter the path of the file (an empty line cancels)\n";
    std::string path;
    // End of input becomes the same empty path as an empty line, which callers take as a cancel,
    // not an error.
    if (!std::getline(in_, path)) return std::string();
    // getline leaves the carriage return of a CRLF line, which would otherwise become part of the
    // path.
    if (!path.empty() && path.back() == '\r') path.pop_back();
    return path;
  }

  void Quit() override {}

 private:
  std::istream& in_;
  std::ostream& err_;
};

}  // namespace

int runCall(App& app, std::span<const std::string> args, std::ostream& out, std::ostream& err, std::istream& in) {
  app.startup(std::make_shared<CommandLineShell>(in, err));
  if (args.empty()) {
    err << "usage: Quorvel call NAME [JSON-ARG ...]\n";
    return 2;
  }
  const std::string& name = args.front();
  const Operation* op = findOperation(name);
  if (op == nullptr) {
    err << "unknown operation " << name << "\n";
    return 2;
  }
  // Every argument is parsed before the operation runs, so a malformed last one stops the call
  // with nothing done.
  std::vector<Json> values;
  for (std::size_t i = 1; i < args.size(); ++i) {
    auto parsed = parseJson(args[i]);
    if (!parsed) {
      // args[0] is the name, so word i belongs to parameter i - 1; a surplus word has no parameter
      // and is reported by its position.
      std::string_view parameter = i - 1 < op->parameters.size() ? op->parameters[i - 1] : "";
      err << "invalid argument " << (parameter.empty() ? std::to_string(i) : std::string(parameter))
          << " of operation " << name << ": " << parsed.error().message << "\n";
      return 1;
    }
    values.push_back(std::move(*parsed));
  }
  // Printed as it is made: the answer for a large bill runs to tens of megabytes.
  JsonWriter answer;
  answer.streamTo([&out](std::string_view piece) { out.write(piece.data(), static_cast<std::streamsize>(piece.size())); });
  auto result = writeOperation(app, name, values, answer);
  if (!result) {
    err << result.error().message << "\n";
    return 1;
  }
  answer.flush();
  out << "\n";
  // A failed write leaves the stream in a failed state, so this one test also catches errors from
  // the earlier pieces.
  if (!out.flush()) {
    err << "the answer could not be written in full\n";
    return 1;
  }
  return 0;
}

}  // namespace quorvel
