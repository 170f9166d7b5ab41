// What a run of the whole voucher entry needs around the real programs: the stand-in eVoucher site
// as a child process with its test hooks, a shell context that records every event App emits, a
// free loopback port, and bills made up of many slips.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>
#include <httplib.h>

#include "app/shell_context.hpp"
#include "bills/cja_codes.hpp"
#include "common/json_codec.hpp"
#include "common/records.hpp"

extern char** environ;

namespace quorvel::testing {

inline std::uint16_t freeLoopbackPort() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

// The stand-in site (node server.js --port 0) for the life of the object.
class StandInSite {
 public:
  explicit StandInSite(const std::string& script) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args{"node", script, "--port", "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // The first line is the port, the second the base address.
    std::string text;
    char c;
    int lines = 0;
    while (lines < 2 && read(fds[0], &c, 1) == 1) {
      if (c == '\n') {
        ++lines;
        if (lines == 1) port_ = std::atoi(text.c_str());
        if (lines == 2) base_ = text;
        text.clear();
      } else {
        text.push_back(c);
      }
    }
    close(fds[0]);
  }
  ~StandInSite() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  StandInSite(const StandInSite&) = delete;
  StandInSite& operator=(const StandInSite&) = delete;

  bool running() const { return pid_ > 0 && port_ > 0 && !base_.empty(); }
  // http://127.0.0.1:PORT/CJA_pam_prod/CJAeVoucher
  const std::string& base() const { return base_; }

  // The record of what the pages sent; null when the site does not answer.
  Json record() const {
    httplib::Client client("127.0.0.1", port_);
    auto answer = client.Get("/__record");
    if (!answer || answer->status != 200) return Json();
    return Json::parse(answer->body, nullptr, false);
  }
  // The lines a voucher holds: {"services": [...], "expenses": [...]}; null when unknown.
  Json document(const std::string& id) const {
    httplib::Client client("127.0.0.1", port_);
    auto answer = client.Get("/__document?id=" + id);
    if (!answer || answer->status != 200) return Json();
    return Json::parse(answer->body, nullptr, false);
  }
  bool configure(const Json& changes) const {
    httplib::Client client("127.0.0.1", port_);
    auto answer = client.Post("/__config", changes.dump(), "application/json");
    return answer && answer->status == 200;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string base_;
};

struct RecordedEvent {
  std::string name;
  std::optional<std::string> payload;
};

// Collects every event App emits, in order, and lets a test wait for one.
class RecordingContext final : public ShellContext {
 public:
  void EmitEvent(std::string_view name, std::optional<std::string> payloadJson) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), std::move(payloadJson)});
    }
    arrived_.notify_all();
  }
  Result<std::string> OpenFileDialog(const OpenFileDialogOptions&) override { return std::string(); }
  void Quit() override {}

  // How many events have arrived so far: a mark to wait from.
  std::size_t mark() const {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

  // The first event at or after `from` with that name (and, when given, a payload that passes
  // `wanted`), if it comes in time.
  std::optional<RecordedEvent> waitFor(const std::string& name, std::size_t from = 0,
                                       std::function<bool(const std::string&)> wanted = nullptr,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    std::unique_lock lock(mutex_);
    std::optional<RecordedEvent> found;
    arrived_.wait_for(lock, timeout, [&] {
      for (std::size_t i = from; i < events_.size(); ++i) {
        const RecordedEvent& event = events_[i];
        if (event.name == name && (!wanted || wanted(event.payload.value_or("")))) {
          found = event;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  std::vector<RecordedEvent> since(std::size_t from) const {
    std::lock_guard lock(mutex_);
    return {events_.begin() + static_cast<std::ptrdiff_t>(std::min(from, events_.size())), events_.end()};
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<RecordedEvent> events_;
};

// A CJA-20 bill of `services` service slips and `expenses` expense slips with mixed codes; slip i
// of each kind is dated day i of a spread over 2024, its description carries its index.
inline Bill makeBill(std::size_t services, std::size_t expenses, const std::string& tag = "") {
  static const std::string_view serviceCodes[] = {
      cja_code::ServicesInterviewHours, cja_code::ServicesRecordHours,  cja_code::ServicesResearchWritingHours,
      cja_code::ServicesTravelHours,    cja_code::ServicesMotionHours,  cja_code::ServicesInvestigativeOtherHours,
      cja_code::ServicesTrialHours,     cja_code::ServicesSentencingHours};
  static const std::string_view expenseCodes[] = {cja_code::ExpensesTravelMiles, cja_code::ExpensesPhotocopies,
                                                  cja_code::ExpensesPostage, cja_code::ExpensesTravelMisc,
                                                  cja_code::ExpensesOtherExpenses};
  Bill bill;
  bill.Summary.VoucherType = "CJA-20";
  for (std::size_t i = 0; i < services; ++i) {
    Slip slip;
    slip.Date = TimePoint::local(2024, 1 + static_cast<int>(i % 12), 1 + static_cast<int>(i % 28));
    slip.CJACode = std::string(serviceCodes[i % std::size(serviceCodes)]);
    slip.Units = 0.1f * static_cast<float>(1 + i % 40);
    slip.Rate = 172;
    slip.Description = i % 3 == 0   ? fmt::format("Met client at the café {} \"plea\" {}", i, tag)
                       : i % 3 == 1 ? fmt::format("Reviewed O'Brien's file #{} {}", i, tag)
                                    : fmt::format("Drafted motion <{}> & brief\nsecond line {}", i, tag);
    bill.ServiceSlips.push_back(std::move(slip));
  }
  for (std::size_t i = 0; i < expenses; ++i) {
    Slip slip;
    slip.Date = TimePoint::local(2024, 1 + static_cast<int>((i * 5) % 12), 2 + static_cast<int>(i % 27));
    slip.CJACode = std::string(expenseCodes[i % std::size(expenseCodes)]);
    if (slip.CJACode == cja_code::ExpensesTravelMiles) {
      slip.Units = static_cast<float>(10 + i);
      slip.Rate = 0.67f;
    } else {
      slip.Units = 1;
      slip.Rate = 2.5f + static_cast<float>(i);
    }
    slip.Description = fmt::format("Expense {} — \"café\" {}", i, tag);
    bill.ExpenseSlips.push_back(std::move(slip));
  }
  return bill;
}

}  // namespace quorvel::testing
