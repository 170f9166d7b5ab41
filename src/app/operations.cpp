/*
 * Turns a call given as a name and JSON arguments into a typed call on `App`, and the result back
 * into JSON text. `bind` reads a method's signature at compile time and builds a closure that
 * decodes the arguments, calls the method and hands its result to `writeResult`; `operations`
 * keeps these closures in one table. A call goes through `findOperation`, then the closure, with
 * `callOperation` adding only a buffer around `writeOperation`. Bad arguments are answered before
 * the method runs, so they leave the app's state untouched.
 */
#include "app/operations.hpp"

#include <tuple>
#include <type_traits>

namespace quorvel {
namespace {

// Lets `writeResult` tell at compile time a method that can fail from one that returns a plain
// value.
template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<Result<T>> : std::true_type {};

template <typename R>
Result<void> writeResult(JsonWriter& out, R&& value) {
  using Plain = std::remove_cvref_t<R>;
  if constexpr (IsResult<Plain>::value) {
    // The error leaves before `out` is touched: a writer that streams could not take text back.
    if (!value) return std::unexpected(value.error());
    // Dereferencing a `Result<void>` yields nothing to encode, so success is written as null.
    if constexpr (std::is_void_v<typename Plain::value_type>) {
      out.null();
    } else {
      writeJson(out, *value);
    }
  } else {
    writeJson(out, value);
  }
  return {};
}

// Left undefined, so binding anything but a member function of `App` does not compile.
template <typename Method>
struct MethodTraits;
// References and const are stripped so that the tuple owns its values: a `const T&` parameter is
// decoded into a `T`.
template <typename R, typename... Args>
struct MethodTraits<R (App::*)(Args...)> {
  using Return = R;
  using Arguments = std::tuple<std::remove_cvref_t<Args>...>;
};
template <typename R, typename... Args>
struct MethodTraits<R (App::*)(Args...) const> : MethodTraits<R (App::*)(Args...)> {};

// `parameters` must name the method's arguments in signature order, as a decoding error picks its
// name by position.
template <auto Method>
Operation bind(std::string_view name, std::vector<std::string_view> parameters) {
  using Traits = MethodTraits<decltype(Method)>;
  using Arguments = typename Traits::Arguments;
  constexpr std::size_t arity = std::tuple_size_v<Arguments>;
  // The closure copies the views but not their text, so names must outlive the table; string
  // literals do.
  auto invoke = [name, parameters](App& app, std::span<const Json> args, JsonWriter& out) -> Result<void> {
    // Only a surplus is refused. With an arity of 1 and two values the message reads "takes 1
    // argument, not 2".
    if (args.size() > arity) {
      constexpr std::size_t expected = std::tuple_size_v<Arguments>;
      return fail("operation {} takes {} argument{}, not {}", name, expected, expected == 1 ? "" : "s", args.size());
    }
    // The tuple value-initialises its elements, so an argument left out reaches the method as 0,
    // false, an empty string or a default request.
    Arguments decoded;
    std::optional<Error> problem;
    // Unrolls the positions 0 to arity - 1. The comma fold runs left to right, so the first bad
    // argument is the one reported.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            if (problem || I >= args.size()) return;
            using T = std::tuple_element_t<I, Arguments>;
            auto value = decodeJson<T>(args[I]);
            if (!value) {
              problem = Error{fmt::format("invalid argument {} of operation {}: {}", parameters[I], name,
                                          value.error().message)};
              return;
            }
            std::get<I>(decoded) = std::move(*value);
          }(),
          ...);
    }(std::make_index_sequence<arity>{});
    if (problem) return std::unexpected(*problem);
    if constexpr (std::is_void_v<typename Traits::Return>) {
      std::apply([&](auto&... a) { (app.*Method)(a...); }, decoded);
      out.null();
      return {};
    } else {
      // The decoded values are passed as lvalues, which suits parameters taken by value or by
      // reference, but not by rvalue reference.
      return writeResult(out, std::apply([&](auto&... a) { return (app.*Method)(a...); }, decoded));
    }
  };
  return Operation{name, std::move(parameters), std::move(invoke)};
}

}  // namespace

const std::vector<Operation>& operations() {
  // Built once, on the first call, and not changed afterwards, so pointers from `findOperation`
  // stay valid while the program runs.
  static const std::vector<Operation> all = {
      bind<&App::GetBills>("GetBills", {}),
      bind<&App::GetBill>("GetBill", {"request"}),
      bind<&App::CreateBill>("CreateBill", {"request"}),
      bind<&App::DeleteBill>("DeleteBill", {"request"}),
      bind<&App::UpdateBill>("UpdateBill", {"request"}),
      bind<&App::UpdateBillAccount>("UpdateBillAccount", {"request"}),
      bind<&App::UpdateBillAppointment>("UpdateBillAppointment", {"request"}),
      bind<&App::UpdateBillVoucher>("UpdateBillVoucher", {"request"}),
      bind<&App::CompleteBill>("CompleteBill", {"request"}),
      bind<&App::SetRepresentationKind>("SetRepresentationKind", {"request"}),
      bind<&App::SetPriorAuthorisation>("SetPriorAuthorisation", {"request"}),
      bind<&App::GetBillSummary>("GetBillSummary", {"request"}),
      bind<&App::ExportBillStatement>("ExportBillStatement", {"request"}),
      bind<&App::DeleteAllSlips>("DeleteAllSlips", {"request"}),
      bind<&App::DeleteSlip>("DeleteSlip", {"request"}),
      bind<&App::MoveSlip>("MoveSlip", {"request"}),
      bind<&App::UpdateSlip>("UpdateSlip", {"request"}),
      bind<&App::RoundSlipsForEntry>("RoundSlipsForEntry", {"request"}),
      bind<&App::RecordUploadOutcome>("RecordUploadOutcome", {"request"}),
      bind<&App::GetCJACodes>("GetCJACodes", {"slipType"}),
      bind<&App::SetCJACodes>("SetCJACodes", {"request"}),
      bind<&App::UpdateMappings>("UpdateMappings", {"slipType", "updates"}),
      bind<&App::DeleteMapping>("DeleteMapping", {"slipType", "sourceCategory"}),
      bind<&App::AuditBill>("AuditBill", {"request"}),
      bind<&App::SelectSlipFile>("SelectSlipFile", {"format", "voucherType", "billId"}),
      bind<&App::CountSlips>("CountSlips", {"filename", "format", "voucherType", "billId"}),
      bind<&App::ImportSlips>("ImportSlips", {"billId", "filename", "format", "voucherType", "importAgain"}),
      bind<&App::DownloadExcelTemplate>("DownloadExcelTemplate", {"voucherType"}),
      bind<&App::SecureBrowserIsLoggedIn>("SecureBrowserIsLoggedIn", {}),
      bind<&App::SecureBrowserLogin>("SecureBrowserLogin", {"courtType"}),
      bind<&App::SecureBrowserGoHome>("SecureBrowserGoHome", {"courtType"}),
      bind<&App::SecureBrowserSelectProfile>("SecureBrowserSelectProfile", {"href"}),
      bind<&App::SecureBrowserSelectAppointment>("SecureBrowserSelectAppointment", {"courtType", "appointmentId"}),
      bind<&App::SecureBrowserSelectVoucher>("SecureBrowserSelectVoucher",
                                             {"courtType", "voucherType", "appointmentId", "documentLink"}),
      bind<&App::SecureBrowserShow>("SecureBrowserShow", {}),
      bind<&App::SecureBrowserHide>("SecureBrowserHide", {}),
      bind<&App::SecureBrowserReset>("SecureBrowserReset", {}),
      bind<&App::OpenVoucher>("OpenVoucher", {"request"}),
      bind<&App::AddSlips>("AddSlips", {"bill"}),
      bind<&App::GetApplicationSettings>("GetApplicationSettings", {}),
      bind<&App::SetAppellateCourt>("SetAppellateCourt", {"court"}),
      bind<&App::SetDistrictCourt>("SetDistrictCourt", {"court"}),
      bind<&App::SetEnableDiagnostics>("SetEnableDiagnostics", {"enable"}),
      bind<&App::AcknowledgeDataNotice>("AcknowledgeDataNotice", {}),
      bind<&App::GetRatesAsOf>("GetRatesAsOf", {}),
      bind<&App::GetCurrentVersion>("GetCurrentVersion", {}),
      bind<&App::GetLatestVersionAbove>("GetLatestVersionAbove", {"version"}),
      bind<&App::InstallVersion>("InstallVersion", {"version"}),
  };
  return all;
}

// Matches the exact spelling, case included, and answers null for an unknown name.
const Operation* findOperation(std::string_view name) {
  for (const auto& op : operations()) {
    if (op.name == name) return &op;
  }
  return nullptr;
}

Result<void> writeOperation(App& app, std::string_view name, std::span<const Json> args, JsonWriter& out) {
  const Operation* op = findOperation(name);
  if (op == nullptr) return fail("unknown operation {}", name);
  // Covers decoding, the method itself and encoding, so a standard exception from any of them
  // becomes an error naming the operation.
  try {
    return op->invoke(app, args, out);
  } catch (const std::exception& e) {
    return fail("operation {} failed: {}", name, e.what());
  }
}

Result<std::string> callOperation(App& app, std::string_view name, std::span<const Json> args) {
  JsonWriter out;
  // On an error the buffer is dropped with whatever it holds, and the caller gets only the error.
  if (auto written = writeOperation(app, name, args, out); !written) return std::unexpected(written.error());
  return out.take();
}

}  // namespace quorvel
