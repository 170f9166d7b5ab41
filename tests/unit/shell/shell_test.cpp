// The built-in interface files and the interface's own list of operations.
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "app/operations.hpp"
#include "shell/embedded_files.hpp"

namespace quorvel::shell {
namespace {

TEST(InterfaceFiles, IndexAndRouterAddressesGiveTheIndexPageOthersNothing) {
  const EmbeddedFile* index = findInterfaceFile("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->mimeType, "text/html; charset=utf-8");
  EXPECT_NE(index->bytes.find("<div id=\"app\">"), std::string_view::npos);
  for (const char* route : {"/", "/bills/3", "/bills/3/audit", "/settings"}) {
    EXPECT_EQ(findInterfaceFile(route), index) << route;
  }
  for (const char* missing : {"/assets/missing.js", "/favicon.ico", "index.html", "", "/../etc/passwd", "/bills/../x", "//x", "/a\\b"}) {
    EXPECT_EQ(findInterfaceFile(missing), nullptr) << missing;
  }
  // Every script the index page loads is built in, with a script type.
  std::string page(index->bytes);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(page, match, std::regex(R"re(src="(/assets/[^"]+\.js)")re")));
  const EmbeddedFile* script = findInterfaceFile(match[1].str());
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->mimeType, "text/javascript; charset=utf-8");
  EXPECT_GT(script->bytes.size(), 1000u);
}

// The interface's call layer lists every operation with its parameters and has one function per
// operation; both must follow the program's registry.
TEST(InterfaceCallLayer, MatchesTheOperationRegistry) {
  std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/frontend/src/api/operations.ts");
  ASSERT_TRUE(in) << "frontend/src/api/operations.ts";
  std::stringstream text;
  text << in.rdbuf();
  std::string source = text.str();

  std::map<std::string, std::string> listed;
  std::regex entry(R"re(\n  (\w+): \[([^\]]*)\],)re");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), entry); it != std::sregex_iterator(); ++it) {
    listed[(*it)[1].str()] = (*it)[2].str();
  }
  EXPECT_EQ(listed.size(), operations().size());
  for (const auto& op : operations()) {
    std::string params;
    for (auto p : op.parameters) params += (params.empty() ? "'" : ", '") + std::string(p) + "'";
    SCOPED_TRACE(std::string(op.name));
    ASSERT_TRUE(listed.contains(std::string(op.name)));
    EXPECT_EQ(listed[std::string(op.name)], params);
    EXPECT_NE(source.find("export const " + std::string(op.name) + " = "), std::string::npos);
    EXPECT_NE(source.find("('" + std::string(op.name) + "'"), std::string::npos);
  }
}

}  // namespace
}  // namespace quorvel::shell
