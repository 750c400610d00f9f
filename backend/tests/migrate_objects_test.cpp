// The object folder's order.txt: the files it lists load in its order, and a
// folder that disagrees with it stops the start instead of loading a file
// too early, twice, or never.
#include "db/migrate.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

struct Folder {
  fs::path dir;
  Folder() {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("orv-objects-" + std::to_string(rd()));
    fs::create_directories(dir);
  }
  ~Folder() { fs::remove_all(dir); }
  void write(const std::string& name, const std::string& text) const { std::ofstream(dir / name) << text; }
};

struct Case {
  const char* what;
  std::vector<std::string> files;
  const char* order;
  std::vector<std::string> loads;  // empty: refused
  const char* refusal;             // part of the message naming the fault
};

TEST(ObjectFiles, OrderTxtDecidesWhatLoadsAndRefusesDisagreement) {
  const std::vector<Case> cases = {
      {"listed order, comments and blanks ignored", {"b.sql", "a.sql"},
       "# load order\n\nb.sql   # first\n  a.sql\r\n", {"b.sql", "a.sql"}, ""},
      {"a file nobody listed", {"a.sql", "new.sql"}, "a.sql\n", {}, "new.sql is in"},
      {"a listed file that is missing", {"a.sql"}, "a.sql\ngone.sql\n", {}, "names gone.sql, which is not in"},
      {"a file listed twice", {"a.sql", "b.sql"}, "a.sql\nb.sql\na.sql\n", {}, "names a.sql twice"},
      {"other files of the folder are no objects", {"a.sql", "README.md"}, "a.sql\n", {"a.sql"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    for (auto& name : c.files) f.write(name, "select 1;\n");
    f.write("order.txt", c.order);
    if (c.loads.empty()) {
      try {
        orv::db::object_files(f.dir);
        ADD_FAILURE() << "accepted";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
      }
    } else {
      EXPECT_EQ(orv::db::object_files(f.dir), c.loads);
    }
  }
}

TEST(ObjectFiles, FolderWithoutOrderTxtIsRefused) {
  Folder f;
  f.write("a.sql", "select 1;\n");
  EXPECT_THROW(orv::db::object_files(f.dir), std::runtime_error);
}

// The folder of the tree itself: every file listed exactly once.
TEST(ObjectFiles, TheTreesFolderAgreesWithItsOrderTxt) {
  auto dir = fs::path(ORV_BACKEND_SOURCE_DIR).parent_path() / "sql" / "objects";
  auto names = orv::db::object_files(dir);
  EXPECT_FALSE(names.empty());
}

}  // namespace
