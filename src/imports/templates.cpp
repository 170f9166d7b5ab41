#include "imports/templates.hpp"

#include <chrono>
#include <string>

#include "common/courts.hpp"
#include "common/logging.hpp"
#include "platform/files.hpp"
#include "platform/https_client.hpp"

namespace quorvel::imports {

using logging::kv;

namespace {

// Templates are a few hundred kilobytes; anything far larger is not one.
constexpr std::size_t maxTemplateBytes = 32u << 20;

// Connecting, sending and reading the whole template must end within this time.
constexpr std::chrono::minutes templateDeadline{2};

constexpr std::string_view kNotDownloaded = "The template could not be downloaded";

// A failed download told plainly, with the technical reason beneath.
Error downloadProblem(std::string_view reason, std::string_view detail) {
  return Error{fmt::format("{}: {}\n{}", kNotDownloaded, reason, detail)};
}

// The whole body of a successful (2xx) answer to a GET of the https address. The peer is always
// verified; redirects are not followed. A failure answers its plain reason and its detail.
Result<std::string> httpsGet(const std::string& address) {
  https::Request request;
  request.method = https::Request::Method::Get;
  request.url = address;
  request.timeout = templateDeadline;
  request.maxAnswerBytes = maxTemplateBytes;
  auto answer = https::send(request);
  if (!answer) {
    const std::string detail = fmt::format("download failed with: {}", answer.error().error.message);
    switch (answer.error().stage) {
      case https::Stage::Address:
        return std::unexpected(downloadProblem("the template's address in the settings is not valid", detail));
      case https::Stage::Body:
        return std::unexpected(downloadProblem("the template server's answer was cut off or too large", detail));
      case https::Stage::Transport:
        break;
    }
    const std::string& text = answer.error().error.message;
    if (text.find("timed out") != std::string::npos || text.find("Timeout") != std::string::npos) {
      return std::unexpected(downloadProblem("the template server did not answer in time", detail));
    }
    return std::unexpected(downloadProblem("no connection to the template server", detail));
  }
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected(
        downloadProblem(fmt::format("the template server answered with an error (status {})", answer->status),
                        fmt::format("download failed with: the server answered with status {}", answer->status)));
  }
  return std::move(answer->body);
}

}  // namespace

std::string_view templateFileName(std::string_view voucherType) {
  if (voucherType == "CJA-20") return "nembra-CJA20-template.xlsx";
  if (voucherType == "CJA-21") return "nembra-CJA21-template.xlsx";
  if (voucherType == "CJA-30") return "nembra-CJA30-template.xlsx";
  if (voucherType == "CJA-31") return "nembra-CJA31-template.xlsx";
  return {};
}

Result<std::string> DownloadExcelTemplate(std::string_view voucherType) {
  const auto& log = logging::GetLogger("ExcelTemplats");
  log.Debug("enter", kv("func", "DownloadExcelTemplate"), kv("voucherType", voucherType));
  auto system = CreateOrReadSystemSettings();
  if (!system.ok()) {
    log.Debug("Failed to get System Settings", kv("err", *system.error));
    return fail("failed to get System Settings with: {}", system.error->message);
  }
  const ExcelTemplates& templates = system.value.ExcelTemplates;
  const std::string* address = voucherType == "CJA-20"   ? &templates.CJA20Url
                               : voucherType == "CJA-21" ? &templates.CJA21Url
                               : voucherType == "CJA-30" ? &templates.CJA30Url
                               : voucherType == "CJA-31" ? &templates.CJA31Url
                                                         : nullptr;
  if (address == nullptr) return fail("unsupported Voucher Type");

  auto downloads = platform::downloadsDirectory();
  if (!downloads) {
    log.Debug("Failed to open download file", kv("err", downloads.error()));
    return std::unexpected(downloadProblem("your Downloads folder could not be found",
                                           fmt::format("failed to open download file with: {}", downloads.error().message)));
  }
  const auto destination = *downloads / std::string(templateFileName(voucherType));

  auto body = httpsGet(*address);
  if (!body) {
    log.Debug("Download failed", kv("err", body.error()));
    return std::unexpected(body.error());
  }
  std::error_code ignored;
  std::filesystem::create_directories(*downloads, ignored);
  // The whole answer is written to a new file that then replaces the old one, so an interrupted
  // write leaves the previous template (or nothing) in place.
  if (auto written = platform::replaceFileAtomically(destination, *body); !written) {
    log.Debug("Failed to copy data to file", kv("err", written.error()));
    return std::unexpected(
        downloadProblem(fmt::format("the file could not be saved in your Downloads folder ({})", downloads->string()),
                        fmt::format("failed to copy data to file with: {}", written.error().message)));
  }
  log.Debug("exit", kv("func", "DownloadExcelTemplate"), kv("file", destination.string()));
  return destination.string();
}

}  // namespace quorvel::imports
