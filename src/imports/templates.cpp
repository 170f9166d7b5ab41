#include "imports/templates.hpp"

#include <cstdlib>
#include <memory>
#include <string>

#include <curl/curl.h>

#include "common/courts.hpp"
#include "common/logging.hpp"
#include "platform/files.hpp"

namespace quorvel::imports {

using logging::kv;

namespace {

// Templates are a few hundred kilobytes; anything far larger is not one.
constexpr std::size_t maxTemplateBytes = 32u << 20;

struct Download {
  std::string body;
  bool tooLarge = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  auto* download = static_cast<Download*>(target);
  const std::size_t bytes = size * count;
  if (download->body.size() + bytes > maxTemplateBytes) {
    download->tooLarge = true;
    return 0;  // makes curl stop with a write error
  }
  download->body.append(data, bytes);
  return bytes;
}

// The whole body of a successful (2xx) answer to a GET of the address.
Result<std::string> httpGet(const std::string& address) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return fail("the HTTP client could not start");
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("the HTTP client could not start");
  Download download;
  char detail[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &download);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // No overall deadline, but a connection that cannot be made, or a transfer that stalls for a
  // minute, ends the download instead of hanging it for ever.
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
  // Peers are always verified; tests may add their own certificate authority.
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* extraCa = std::getenv("QUORVEL_EXTRA_CA_FILE"); extraCa != nullptr && *extraCa != '\0') {
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, extraCa);
  }
  const CURLcode code = curl_easy_perform(curl.get());
  if (download.tooLarge) return fail("the answer is larger than {} MiB", maxTemplateBytes >> 20);
  if (code != CURLE_OK) {
    return fail("{}", detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code)));
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return fail("the server answered with status {}", status);
  return std::move(download.body);
}

}  // namespace

std::string_view templateFileName(std::string_view voucherType) {
  if (voucherType == "CJA-20") return "nembra-CJA20-template.xlsx";
  if (voucherType == "CJA-21") return "nembra-CJA21-template.xlsx";
  if (voucherType == "CJA-30") return "nembra-CJA30-template.xlsx";
  if (voucherType == "CJA-31") return "nembra-CJA31-template.xlsx";
  return {};
}

Result<void> DownloadExcelTemplate(std::string_view voucherType) {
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
    return fail("failed to open download file with: {}", downloads.error().message);
  }
  const auto destination = *downloads / std::string(templateFileName(voucherType));

  auto body = httpGet(*address);
  if (!body) {
    log.Debug("Download failed", kv("err", body.error()));
    return fail("download failed with: {}", body.error().message);
  }
  std::error_code ignored;
  std::filesystem::create_directories(*downloads, ignored);
  // The whole answer is written to a new file that then replaces the old one, so an interrupted
  // write leaves the previous template (or nothing) in place.
  if (auto written = platform::replaceFileAtomically(destination, *body); !written) {
    log.Debug("Failed to copy data to file", kv("err", written.error()));
    return fail("failed to copy data to file with: {}", written.error().message);
  }
  log.Debug("exit", kv("func", "DownloadExcelTemplate"), kv("file", destination.string()));
  return {};
}

}  // namespace quorvel::imports
