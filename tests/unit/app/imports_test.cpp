// The import commands of App over real files: choosing and counting, importing into a bill, and
// downloading a template from a local HTTPS stand-in server.
#include <gtest/gtest.h>

#include <httplib.h>

#include <thread>

#include "app/app.hpp"
#include "common/courts.hpp"
#include "imports/templates.hpp"
#include "support/scoped.hpp"
#include "support/temp_home.hpp"
#include "unit/updates/support.hpp"

namespace quorvel {
namespace {

using quorvel::testing::readFile;
using quorvel::testing::TempHome;
using quorvel::testing::writeFile;

// The open-file dialog answers what the test set; events and quit are recorded.
class FakeShell final : public ShellContext {
 public:
  // Holds a path, an empty string for a cancelled dialog, or an error, so one field covers the
  // three ways the dialog can end.
  Result<std::string> answer = std::string();
  std::vector<std::string> titles;
  void EmitEvent(std::string_view, std::optional<std::string>) override {}
  Result<std::string> OpenFileDialog(const OpenFileDialogOptions& options) override {
    titles.push_back(options.Title);
    return answer;
  }
  void Quit() override {}
};

// Builds one row of 17 fields to match clioHeader. The category goes to the activity column for a
// TimeEntry and to the last column for other kinds, which also get the price 3.50. Nothing is
// quoted, so a comma in an argument would shift the later columns.
std::string clioRow(const std::string& kind, const std::string& date, const std::string& units,
                    const std::string& category, const std::string& description) {
  // Kind, date, units, category, 2 blanks, description, blank, price, 7 blanks, expense category.
  return fmt::format("{},{},{},{},,,{},,{},,,,,,,,{}\n", kind, date, units, kind == "TimeEntry" ? category : "",
                     description, kind == "TimeEntry" ? "" : "3.50", kind == "TimeEntry" ? "" : category);
}
const std::string clioHeader = "Type,Date,Qty,Activity,a,b,Description,c,Price,d,e,f,g,h,i,j,Expense Category\n";

class Imports : public ::testing::Test {
 protected:
  Imports() : zone_("America/New_York") { app_.startup(shell_); }

  std::string file(const std::string& name, const std::string& content) {
    const auto path = home_.root() / name;
    writeFile(path, content);
    return path.string();
  }
  // Reads the bill back through the app. When that fails the test is marked as failed, and an
  // empty Bill is returned so that the caller's own checks can still run.
  Bill bill(BillId id) {
    auto got = app_.GetBill({id});
    EXPECT_TRUE(got) << got.error().message;
    return got.value_or(Bill{});
  }

  // Members are built in this order and destroyed in reverse, so the time zone and the temporary
  // home are set up before app_ is constructed and outlast it.
  quorvel::testing::ScopedTimeZone zone_;
  TempHome home_;
  std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
  App app_;
};

TEST_F(Imports, ImportAppendsInFileOrderToTheListOfEachType) {
  ASSERT_TRUE(app_.CreateBill({"CJA-20"}));
  // Only "Court" is mapped; the rows of category "Research" go through the same import without a
  // remembered code.
  app_.UpdateMappings("Service", Mappings{{"Court", "ServicesInCourtHours"}});
  // Five rows: three dated time entries, one expense, and one time entry without a date, which
  // goes to the skipped list.
  const std::string path = file("clio.csv", clioHeader + clioRow("TimeEntry", "09/15/2023", "1.5", "Court", "first") +
                                                clioRow("ExpenseEntry", "09/15/2023", "2", "Copies", "copies") +
                                                clioRow("TimeEntry", "", "1", "Court", "no date") +
                                                clioRow("TimeEntry", "09/16/2023", "2", "Research", "second") +
                                                clioRow("TimeEntry", "09/17/2023", "3", "Research", "third"));
  // The first import fills an empty service list. The same file again adds nothing, every slip
  // being on the bill already; imported again at the user's word, it appends to every list.
  auto first = app_.ImportSlips(0, path, "clio", "CJA-20");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Imported, 5u) << "every slip added, of every list";
  EXPECT_EQ(first->Services, 3u);
  EXPECT_EQ(first->Expenses, 1u);
  EXPECT_EQ(first->Skipped, 1u) << "the undated entry";
  EXPECT_EQ(first->AlreadyOnBill, 0u);
  const Bill once = bill(0);
  auto second = app_.ImportSlips(0, path, "clio", "CJA-20");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Imported, 0u);
  // These three count the slips added to each list, not those read from the file, so they are zero
  // when nothing is added.
  EXPECT_EQ(second->Services + second->Expenses + second->Skipped, 0u);
  EXPECT_EQ(second->AlreadyOnBill, 5u);
  EXPECT_EQ(bill(0), once);
  // The last argument turns off the comparison with the bill: all five slips are added a second
  // time.
  auto again = app_.ImportSlips(0, path, "clio", "CJA-20", true);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Imported, 5u);
  Bill b = bill(0);
  // Each list has doubled, 3 to 6 for services. Positions 0 to 2 are the first import and 3 to 5
  // the repeated one, so the older slips keep their indexes.
  ASSERT_EQ(b.ServiceSlips.size(), 6u);
  EXPECT_EQ(b.ServiceSlips[0].Description, "first");
  EXPECT_EQ(b.ServiceSlips[0].CJACode, "ServicesInCourtHours") << "the user's mapping applies";
  EXPECT_FLOAT_EQ(b.ServiceSlips[0].Rate, 164);
  EXPECT_EQ(b.ServiceSlips[1].Description, "second");
  EXPECT_EQ(b.ServiceSlips[2].Description, "third");
  EXPECT_EQ(b.ServiceSlips[3].Description, "first");
  EXPECT_EQ(b.ServiceSlips[5].Description, "third");
  ASSERT_EQ(b.ExpenseSlips.size(), 2u);
  // For an expense the rate comes from the price column of the file, 3.50, and not from the rate
  // tables.
  EXPECT_FLOAT_EQ(b.ExpenseSlips[0].Rate, 3.5f);
  ASSERT_EQ(b.SkippedSlips.size(), 2u);
  EXPECT_EQ(b.SkippedSlips[0].ValidationErrors, (List<std::string>{"Invalid date"}));
}

// Equal entries count one for one: the bill's two equal slips stand for two of the file's three.
// A slip rounded for the entry is still the one its export holds, and one moved to the skipped
// list is still on the bill.
TEST_F(Imports, OnlySlipsTheBillDoesNotHoldAreAdded) {
  ASSERT_TRUE(app_.CreateBill({"CJA-20"}));
  const std::string twice = clioRow("TimeEntry", "09/15/2023", "1.5", "Court", "same");
  // Both equal rows are added to the empty bill: entries are compared with what the bill held
  // before, and repeats within one file are not merged.
  ASSERT_TRUE(app_.ImportSlips(0, file("two.csv", clioHeader + twice + twice), "clio", "CJA-20"));
  const std::string three = file("three.csv", clioHeader + twice + twice + twice);
  // NumSlips counts the whole file, 3, and AlreadyOnBill the part an import would leave out, 2.
  // The import below then adds 3 - 2 = 1.
  auto counted = app_.CountSlips(three, "clio", "CJA-20", BillId{0});
  ASSERT_TRUE(counted);
  EXPECT_EQ(counted->NumSlips, 3);
  EXPECT_EQ(counted->AlreadyOnBill, 2u);
  EXPECT_EQ(app_.CountSlips(three, "clio", "CJA-20")->AlreadyOnBill, 0u) << "no bill named, nothing compared";
  // A bill that does not exist is an error of the call, unlike trouble with the file, which is
  // reported in the response's Problem.
  EXPECT_EQ(app_.CountSlips(three, "clio", "CJA-20", BillId{9}).error().message, "bill not found");
  auto imported = app_.ImportSlips(0, three, "clio", "CJA-20");
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->Imported, 1u);
  EXPECT_EQ(imported->AlreadyOnBill, 2u);
  EXPECT_EQ(bill(0).ServiceSlips.size(), 3u);

  ASSERT_TRUE(app_.CreateBill({"CJA-20"}));
  const std::string quarter = file("quarter.csv", clioHeader + clioRow("TimeEntry", "09/15/2023", "2.25", "Court", "a") +
                                                      clioRow("TimeEntry", "09/16/2023", "1", "Court", "b"));
  ASSERT_TRUE(app_.ImportSlips(1, quarter, "clio", "CJA-20"));
  // The request names bill 1, its service list and the slip at index 0. Its 2.25 hours become 2.3,
  // while the file still says 2.25.
  ASSERT_TRUE(app_.RoundSlipsForEntry({1, "Service", {0}}));
  EXPECT_FLOAT_EQ(bill(1).ServiceSlips[0].Units, 2.3f);
  // Slip 1 leaves the service list for another one, so the next import must look for it in more
  // than the list its row would go to.
  ASSERT_TRUE(app_.MoveSlip({1, 1, "Service"}));
  auto rerun = app_.ImportSlips(1, quarter, "clio", "CJA-20");
  ASSERT_TRUE(rerun);
  EXPECT_EQ(rerun->Imported, 0u);
  // Row "a" matches in spite of its rounded units and row "b" in spite of its new list; comparing
  // plain fields within one list would have added both again.
  EXPECT_EQ(rerun->AlreadyOnBill, 2u);
}

TEST_F(Imports, SlipsSince2024TakeTheRatesOfTheirDay) {
  ASSERT_TRUE(app_.CreateBill({"CJA-30"}));
  // The last two rows are one day apart, on either side of a rate change: 220 still applies on
  // 12/31/2024 and 223 from 01/01/2025. The rate therefore follows the date of the slip and not
  // the day of the import.
  const std::string path = file("recent.csv", clioHeader + clioRow("TimeEntry", "12/31/2023", "1", "Court", "a") +
                                                  clioRow("TimeEntry", "12/31/2024", "1", "Court", "b") +
                                                  clioRow("TimeEntry", "01/01/2025", "1", "Court", "c"));
  ASSERT_TRUE(app_.ImportSlips(0, path, "clio", "CJA-30"));
  Bill b = bill(0);
  ASSERT_EQ(b.ServiceSlips.size(), 3u);
  EXPECT_FLOAT_EQ(b.ServiceSlips[0].Rate, 210);
  EXPECT_FLOAT_EQ(b.ServiceSlips[1].Rate, 220);
  EXPECT_FLOAT_EQ(b.ServiceSlips[2].Rate, 223);
  EXPECT_EQ(app_.GetRatesAsOf(), "2025-01-01");
}

TEST_F(Imports, AFailedImportLeavesTheBillUnchanged) {
  ASSERT_TRUE(app_.CreateBill({"CJA-20"}));
  const std::string good = file("good.csv", clioHeader + clioRow("TimeEntry", "09/15/2023", "1", "Court", "kept"));
  ASSERT_TRUE(app_.ImportSlips(0, good, "clio", "CJA-20"));
  const Bill before = bill(0);

  // Two good rows come before the broken one, so the bill stays unchanged only if nothing is
  // stored until the whole file has been read.
  const std::string broken = file("broken.csv", clioHeader + clioRow("TimeEntry", "09/15/2023", "1", "Court", "a") +
                                                    clioRow("TimeEntry", "09/15/2023", "1", "Court", "b") +
                                                    "TimeEntry,\"never closed\n");
  auto failed = app_.ImportSlips(0, broken, "clio", "CJA-20");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("not closed"), std::string::npos) << failed.error().message;
  EXPECT_EQ(bill(0), before);

  // The length, 10, is given because the text holds a zero byte, at which a plain C string would
  // end.
  const std::string binary = file("binary.csv", std::string("h\n\x00\x01\x02\"\xff\n\x7f\n", 10));
  EXPECT_FALSE(app_.ImportSlips(0, binary, "timesolv", "CJA-20"));
  EXPECT_EQ(bill(0), before);

  // Format names are compared with their case: "clio" is known, "Clio" is not.
  EXPECT_EQ(app_.ImportSlips(0, good, "Clio", "CJA-20").error().message,
            "failed to read file with: unsupported fprmat: Clio");
  EXPECT_EQ(app_.ImportSlips(0, good, "clio", "CJA-99").error().message, "failed to load rates from disk");
  // Both the bill and the file are missing here, and the bill is what gets reported: no file
  // trouble can hide a wrong bill id.
  EXPECT_EQ(app_.ImportSlips(7, (home_.root() / "missing.csv").string(), "clio", "CJA-20").error().message,
            "bill not found");
  EXPECT_EQ(bill(0), before);
}

TEST_F(Imports, SelectSlipFileCountsSlipsOfTheChosenFile) {
  // The heading is row 1 and the empty line counts as row 3, which makes the unclosed quote row 6.
  // Rows are numbered as the user sees them in the file, not by slips found.
  shell_->answer = file("count.csv", clioHeader + clioRow("TimeEntry", "09/15/2023", "1", "Court", "a") +
                                         ",,,,,,,,,,,,,,,,\n" + clioRow("Unknown", "", "", "", "skipped too") +
                                         clioRow("TimeEntry", "09/15/2023", "1", "Court", "c") +
                                         "TimeEntry,\"broken\n" + clioRow("TimeEntry", "09/15/2023", "1", "Court", "d"));
  auto response = app_.SelectSlipFile("clio", "CJA-20");
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->Filename, *shell_->answer);
  EXPECT_EQ(response->NumSlips, 0) << "a file the import would refuse counts nothing";
  EXPECT_EQ(response->Problem,
            "row 6 is not written the way Clio writes its exports: export the file again from Clio");
  EXPECT_NE(response->ProblemDetail.find("a quoted field is not closed"), std::string::npos) << response->ProblemDetail;
  EXPECT_EQ(shell_->titles.back(), "Quorvel: Import Slips");

  // Three rows below the heading: a valid entry, an empty row, and one of unknown kind that would
  // become a skipped slip. The count is therefore 2.
  shell_->answer = file("counted.csv", clioHeader + clioRow("TimeEntry", "09/15/2023", "1", "Court", "a") +
                                           ",,,,,,,,,,,,,,,,\n" + clioRow("Unknown", "", "", "", "skipped too"));
  response = app_.SelectSlipFile("clio", "CJA-20");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->NumSlips, 2) << "empty rows are left out, skipped slips counted";
  EXPECT_EQ(response->Problem, "");

  shell_->answer = std::string();
  response = app_.SelectSlipFile("clio", "CJA-20");
  ASSERT_TRUE(response) << "cancelling is no error";
  EXPECT_EQ(response->Filename, "");
  EXPECT_EQ(response->NumSlips, 0);

  // An error of the dialog itself is passed on with its message unchanged, unlike cancelling,
  // which gives an empty response.
  shell_->answer = fail("the dialog broke");
  EXPECT_EQ(app_.SelectSlipFile("clio", "CJA-20").error().message, "the dialog broke");

  // A file the format cannot read still gives a successful response, with the reason in Problem
  // and the evidence in ProblemDetail. The missing rate table at the end of this test is an error
  // instead, because no choice of file would cure it.
  shell_->answer = file("not-a-workbook.xlsx", "plain text");
  response = app_.SelectSlipFile("excel", "CJA-20");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->Problem, "This file is not an Excel template: it is not an Excel workbook (.xlsx)");
  EXPECT_EQ(response->ProblemDetail, "the file begins \"plain text\"");
  EXPECT_EQ(app_.SelectSlipFile("clio", "CJA-99").error().message, "failed to load rates from disk");
}

TEST_F(Imports, AFileOfAnotherProgramIsNamedAndCanBeCountedAsIt) {
  const std::string clio = file("activities.csv", clioHeader + clioRow("TimeEntry", "09/15/2023", "1", "Court", "a") +
                                                      clioRow("ExpenseEntry", "09/15/2023", "2", "Copies", "b"));
  shell_->answer = clio;
  // The file is offered under two wrong formats. Its contents decide LooksLike, so both answers
  // name "clio" and neither counts a slip.
  for (const char* chosen : {"excel", "timesolv"}) {
    auto response = app_.SelectSlipFile(chosen, "CJA-20");
    ASSERT_TRUE(response) << chosen << ": " << response.error().message;
    EXPECT_EQ(response->Filename, clio);
    EXPECT_EQ(response->NumSlips, 0) << "nothing is counted as what the file is not";
    EXPECT_EQ(response->LooksLike, "clio") << chosen;
  }
  auto same = app_.SelectSlipFile("clio", "CJA-20");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->NumSlips, 2);
  EXPECT_EQ(same->LooksLike, "");

  // CountSlips takes a path, so a file already picked can be counted again under the format
  // LooksLike named, without opening the dialog a second time.
  auto counted = app_.CountSlips(clio, "clio", "CJA-20");
  ASSERT_TRUE(counted) << counted.error().message;
  EXPECT_EQ(counted->Filename, clio);
  EXPECT_EQ(counted->NumSlips, 2);
  EXPECT_EQ(counted->LooksLike, "");
  // Here the wrong format is asked for by name, and the answer is the problem of reading the file
  // as that format.
  EXPECT_EQ(app_.CountSlips(clio, "excel", "CJA-20")->Problem,
            "This file is not an Excel template: it is not an Excel workbook (.xlsx)");
  EXPECT_EQ(app_.CountSlips(clio, "clio", "CJA-99").error().message, "failed to load rates from disk");
}

// Every mistake a user can make with a file is answered in plain words, the same by the count and
// by the import, which refuses the file and leaves the bill as it was.
TEST_F(Imports, FilesThatCannotBeImportedSayWhyInPlainWords) {
  ASSERT_TRUE(app_.CreateBill({"CJA-21"}));
  // The bill starts with one slip, so that the comparisons with "before" would also notice a
  // refused import that emptied a list.
  ASSERT_TRUE(app_.ImportSlips(0, file("first.csv", clioHeader + clioRow("TimeEntry", "09/15/2023", "1", "Court", "a")),
                               "clio", "CJA-21"));
  const Bill before = bill(0);
  // A real template from the build, whose type, CJA-20, differs from that of the bill, CJA-21.
  const std::string twentyTemplate =
      (std::filesystem::path(QUORVEL_TEMPLATES_DIR) / std::string(imports::templateFileName("CJA-20"))).string();
  struct Case {
    const char* what;
    std::string path;
    std::string format;
    std::string problem;
    std::string detailHas;
  };
  const Case cases[] = {
      {"a picture", file("photo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\x01\"", 18)), "clio",
       "This file is not a Clio export: it has no Clio column headings (Type, Date, Quantity, \u2026)",
       "a quote inside an unquoted field"},
      {"a letter", file("letter.txt", "Dear client\nplease pay\n"), "clio",
       "This file is not a Clio export: it has no Clio column headings (Type, Date, Quantity, \u2026)",
       "the file begins \"Dear client..."},
      {"an empty file", file("empty.csv", ""), "timesolv", "This file has no slips: it is empty", "no bytes"},
      {"headings only", file("headings.csv", clioHeader), "clio", "This file has no slips: it holds only column headings",
       "no row below the heading row"},
      {"headings and empty rows", file("blank.csv", clioHeader + ",,,,,,,,,,,,,,,,\n"), "clio",
       "This file has no slips: it holds only column headings and empty rows", "1 empty rows"},
      {"a short row", file("short.csv", clioHeader + clioRow("TimeEntry", "09/15/2023", "1", "Court", "b") + "\n" +
                                            "TimeEntry,09/16/2023,1,Court,,,c,,,,,,,,,\n"),
       "clio", "row 4 has 16 columns, the headings have 17: export the file again from Clio",
       "row on line 4 has 16 fields, not 17 as the header"},
      {"a template of another voucher type", twentyTemplate, "excel",
       "This is a CJA 20 template and this bill is a CJA 21 voucher: download the CJA 21 template (in the Excel guide "
       "below), fill it in and import that",
       "cell A6 names the CJA-20 template"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The bill's id is passed too, so the count runs under the same conditions as the import below
    // it.
    auto counted = app_.CountSlips(c.path, c.format, "CJA-21", BillId{0});
    ASSERT_TRUE(counted) << counted.error().message;
    EXPECT_EQ(counted->Filename, c.path);
    EXPECT_EQ(counted->NumSlips, 0);
    EXPECT_EQ(counted->Problem, c.problem);
    EXPECT_NE(counted->ProblemDetail.find(c.detailHas), std::string::npos) << counted->ProblemDetail;
    auto imported = app_.ImportSlips(0, c.path, c.format, "CJA-21");
    ASSERT_FALSE(imported) << "imported " << imported->Imported;
    // The import puts the plain sentence on the first line of its error and the detail after the
    // line break. Cutting at the break shows that the sentence is the very one the count gave.
    EXPECT_EQ(imported.error().message.substr(0, imported.error().message.find('\n')), c.problem);
    EXPECT_EQ(bill(0), before);
  }
  // The template of the bill's own type imports.
  ASSERT_TRUE(app_.CreateBill({"CJA-20"}));
  auto own = app_.ImportSlips(1, twentyTemplate, "excel", "CJA-20");
  ASSERT_TRUE(own) << own.error().message;
  // Imported is the sum over the three lists, so slips that were set aside as skipped count as
  // imported too.
  EXPECT_EQ(own->Imported, own->Services + own->Expenses + own->Skipped);
  EXPECT_GT(own->Services, 0u);
  EXPECT_GT(own->Expenses, 0u);
}

// A local HTTPS stand-in for the template storage (with the certificates of the vendor service's
// stand-in, whose authority it trusts while it lives): answers each path with the status and body
// set.
class TemplateServer {
 public:
  TemplateServer()
      : server_((quorvel::testing::standInCertificates() / "server.pem").c_str(),
                (quorvel::testing::standInCertificates() / "server-key.pem").c_str()) {
    // The pattern matches every path, so one handler serves whatever a test sets. It runs on the
    // server's threads while the test may be calling answer(), hence the lock.
    server_.Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      auto found = answers_.find(request.path);
      if (found == answers_.end()) {
        response.status = 404;
        response.set_content("<html>not here</html>", "text/html");
        return;
      }
      response.status = found->second.first;
      response.set_content(found->second.second, "application/octet-stream");
    });
    // The system picks a free port, so tests running side by side do not collide; url() and port()
    // hand it on.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The socket listens from bind_to_any_port on, so requests wait for the loop rather than fail.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~TemplateServer() {
    // stop() has to come before join(): it ends the listening loop, and without that the join
    // would wait for ever.
    server_.stop();
    thread_.join();
  }
  // Replaces any earlier answer for the path and may be called while the server is running. Paths
  // never set here are answered with 404.
  void answer(const std::string& path, int status, std::string body) {
    std::lock_guard lock(mutex_);
    answers_[path] = {status, std::move(body)};
  }
  std::string url(const std::string& path) const { return fmt::format("https://localhost:{}{}", port_, path); }
  int port() const { return port_; }

 private:
  // Declared first, so the trust is in place before the server is built and is withdrawn after the
  // server has gone.
  quorvel::testing::TrustStandIn trust_;
  httplib::SSLServer server_;
  // The thread uses server_, mutex_ and answers_. It is started in the constructor's body, when
  // every member exists, and joined in the destructor's body, before any is destroyed.
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> answers_;
};

TEST_F(Imports, DownloadSavesOnlyACompleteSuccessfulAnswer) {
  TemplateServer server;
  SystemSettings system = CreateOrReadSystemSettings().value;
  system.ExcelTemplates.CJA20Url = server.url("/t/20.xlsx");
  system.ExcelTemplates.CJA31Url = server.url("/t/31.xlsx");
  // The addresses reach the app through the stored settings, so they must be written before the
  // first download. No answer is ever set for the CJA-20 path, which provides the 404 further
  // down.
  ASSERT_TRUE(WriteSystemSettings(system));
  const auto downloads = home_.root() / "downloads";
  const auto saved31 = downloads / "nembra-CJA31-template.xlsx";

  server.answer("/t/31.xlsx", 200, "first version");
  EXPECT_EQ(app_.DownloadExcelTemplate("CJA-31"), saved31.string()) << "the full path it was saved under";
  EXPECT_EQ(readFile(saved31), "first version");
  server.answer("/t/31.xlsx", 200, "second version");
  ASSERT_TRUE(app_.DownloadExcelTemplate("CJA-31"));
  EXPECT_EQ(readFile(saved31), "second version") << "an older copy is replaced";

  // The error comes with a body, so storing the body without looking at the status would be seen
  // in the saved file.
  server.answer("/t/31.xlsx", 503, "<html>maintenance</html>");
  auto failed = app_.DownloadExcelTemplate("CJA-31");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message,
            "The template could not be downloaded: the template server answered with an error (status 503)\n"
            "download failed with: the server answered with status 503");
  EXPECT_EQ(readFile(saved31), "second version") << "an error page never replaces the template";

  failed = app_.DownloadExcelTemplate("CJA-20");
  ASSERT_FALSE(failed) << "404";
  // With no earlier copy to keep, a failed download must leave no file at all, not even an empty
  // one.
  EXPECT_FALSE(std::filesystem::exists(downloads / "nembra-CJA20-template.xlsx"));

  EXPECT_EQ(app_.DownloadExcelTemplate("CJA-99").error().message, "unsupported Voucher Type");
  // The folder is listed after successes and failures alike, so a leftover of either kind would
  // show up here.
  for (const auto& entry : std::filesystem::directory_iterator(downloads)) {
    EXPECT_EQ(entry.path().filename(), "nembra-CJA31-template.xlsx") << "no temporary file is left behind";
  }
}

TEST_F(Imports, ADownloadedTemplateImportsBackWithoutChange) {
  // The real workbooks the build writes, served as the template storage would.
  TemplateServer server;
  SystemSettings system = CreateOrReadSystemSettings().value;
  // Each pair ties a voucher type to the address field inside system. The loop below writes
  // through these pointers, so it must finish before the settings are stored.
  const std::pair<const char*, std::string*> types[] = {{"CJA-20", &system.ExcelTemplates.CJA20Url},
                                                        {"CJA-21", &system.ExcelTemplates.CJA21Url},
                                                        {"CJA-30", &system.ExcelTemplates.CJA30Url},
                                                        {"CJA-31", &system.ExcelTemplates.CJA31Url}};
  for (const auto& [type, url] : types) {
    const std::string name(imports::templateFileName(type));
    server.answer("/templates/" + name, 200, readFile(std::filesystem::path(QUORVEL_TEMPLATES_DIR) / name));
    *url = server.url("/templates/" + name);
  }
  ASSERT_TRUE(WriteSystemSettings(system));
  for (const auto& [type, url] : types) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(app_.DownloadExcelTemplate(type));
    auto created = app_.CreateBill({type});
    ASSERT_TRUE(created);
    // The download is saved under the same name templateFileName gives, which lets the import find
    // it without using the returned path.
    const auto saved = home_.root() / "downloads" / std::string(imports::templateFileName(type));
    ASSERT_TRUE(app_.ImportSlips(created->BillId, saved.string(), "excel", type));
    Bill b = bill(created->BillId);
    EXPECT_FALSE(b.ServiceSlips.empty());
    EXPECT_FALSE(b.ExpenseSlips.empty());
    EXPECT_TRUE(b.SkippedSlips.empty()) << "every example row of a template is a valid slip";
  }
}

TEST_F(Imports, DownloadFromAServerThatIsNotThereSaysWhy) {
  SystemSettings system = CreateOrReadSystemSettings().value;
  // Nothing is expected to listen on port 1 of this machine, so the connection itself fails and no
  // status is ever received.
  system.ExcelTemplates.CJA21Url = "https://127.0.0.1:1/nothing.xlsx";
  ASSERT_TRUE(WriteSystemSettings(system));
  auto failed = app_.DownloadExcelTemplate("CJA-21");
  ASSERT_FALSE(failed);
  const std::string plain = "The template could not be downloaded: no connection to the template server\n";
  EXPECT_TRUE(failed.error().message.starts_with(plain + "download failed with: ")) << failed.error().message;
  // The technical reason depends on the platform, so the test asks only that some text follows the
  // prefix.
  EXPECT_GT(failed.error().message.size(), (plain + "download failed with: ").size());
}

TEST_F(Imports, DownloadGoesOnlyToTheHttpsAddressGiven) {
  TemplateServer server;
  // The template is really there under this path, so the first case fails because of its scheme
  // and not because of a missing file.
  server.answer("/t/30.xlsx", 200, "the template");
  server.answer("/moved.xlsx", 302, "");
  SystemSettings system = CreateOrReadSystemSettings().value;
  const struct {
    std::string url;
    std::string error;
  } cases[] = {
      // Plain HTTP is refused before any connection, whatever answers there.
      {fmt::format("http://localhost:{}/t/30.xlsx", server.port()), "only https is allowed"},
      // A redirect is not followed: its answer is not the template.
      {server.url("/moved.xlsx"),
       "answered with an error (status 302)\ndownload failed with: the server answered with status 302"},
  };
  for (const auto& [url, error] : cases) {
    SCOPED_TRACE(url);
    system.ExcelTemplates.CJA30Url = url;
    // The address is stored anew for each case; the same app object picks it up on its next
    // download.
    ASSERT_TRUE(WriteSystemSettings(system));
    auto failed = app_.DownloadExcelTemplate("CJA-30");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find(error), std::string::npos) << failed.error().message;
    EXPECT_FALSE(std::filesystem::exists(home_.root() / "downloads" / "nembra-CJA30-template.xlsx"));
  }
}

}  // namespace
}  // namespace quorvel
