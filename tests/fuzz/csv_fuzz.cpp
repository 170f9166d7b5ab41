// Fuzz entry for the delimited-export readers: the input is read as a Clio, TimeSolv, Billings Pro
// and Sage Timeslips export in turn, every row to the end or to the first error. Nothing may
// crash, hang or grow without bound.
#include <cstdint>
#include <cstdio>

#include "common/rates.hpp"
#include "imports/csv_readers.hpp"

using namespace quorvel;
using namespace quorvel::imports;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const RateSettings rates = NewDefaultRatesSettings();
  static const RatePeriods service = GetServiceRates(rates, "CJA-30");
  static const RatePeriods mileage = GetMileageRates(rates);
  // fmemopen refuses an empty buffer; empty files are covered by the unit tests.
  if (size == 0) return 0;
  using Make = std::unique_ptr<Reader> (*)(std::unique_ptr<ImportFile>, const RatePeriods&, const RatePeriods&);
  for (Make make : {Make(NewClioReader), Make(NewTimeSolvReader), Make(NewBillingsProReader), Make(NewSageTimeslipsReader)}) {
    std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (stream == nullptr) return 0;
    auto reader = make(ImportFile::adopt(stream), service, mileage);
    for (std::size_t rows = 0; rows <= size + 1; ++rows) {
      auto slip = reader->Read();
      if (!slip && slip.error().kind != ReadStop::EmptyRow) break;
    }
    (void)reader->Close();
  }
  return 0;
}
