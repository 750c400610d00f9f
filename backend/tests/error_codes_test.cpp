// The table of error codes: the statuses the wire has always carried, and
// no code thrown anywhere in the sources without an entry of its own.
#include "error/codes.hpp"
#include "error/error.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace orv;

// The flag says whether the caller is signed in, and 42501 appears with both values because its
// status depends on it: 401 without, 403 with. PT codes carry the status in their last three
// characters, so PT409 gives 409, while PTabc has no number to read and gives 500.
TEST(ErrorCodes, StatusPerCode) {
  struct Case {
    const char* code;
    bool authenticated;
    int status;
  } cases[] = {
      {"PGRST100", true, 400}, {"PGRST101", true, 405}, {"PGRST102", true, 400},
      {"PGRST106", true, 406}, {"PGRST116", true, 406}, {"PGRST117", true, 405},
      {"PGRST103", true, 416}, {"PGRST107", true, 406}, {"PGRST119", true, 400}, {"PGRST122", true, 400},
      {"PGRST123", true, 400}, {"PGRST124", true, 400},
      {"PGRST125", true, 404}, {"PGRST200", true, 400}, {"PGRST201", true, 300},
      {"PGRST202", true, 404}, {"PGRST204", true, 400}, {"PGRST205", true, 404},
      {"PGRST301", true, 401}, {"PGRST303", true, 401}, {"PGRST429", true, 429},
      {"42703", true, 400},
      // Refused permission: sign in, or you may not.
      {"42501", false, 401}, {"42501", true, 403},
      {"23505", true, 409}, {"23503", true, 409}, {"25006", true, 405},
      {"42883", true, 404}, {"42P01", true, 404}, {"P0001", true, 400},
      // Our SQL's own statuses, and states known only by their class.
      {"PT403", true, 403}, {"PT409", true, 409}, {"PTabc", true, 500},
      {"08006", true, 503}, {"53300", true, 503}, {"28000", true, 403},
      {"57014", true, 500}, {"40001", true, 500}, {"P0002", true, 500},
      {"22P02", true, 400}, {"23514", true, 400},
  };
  for (auto& c : cases) EXPECT_EQ(status_of(c.code, c.authenticated), c.status) << c.code;
}

TEST(ErrorCodes, ApiErrorTakesItsStatusFromTheTable) {
  EXPECT_EQ(ApiError("PGRST116", "x").status, 406);
  // The second argument is the signed-in flag, passed on to the same rule as in the table above,
  // so one database code yields two statuses.
  EXPECT_EQ(ApiError::from_database("42501", false, "x").status, 401);
  EXPECT_EQ(ApiError::from_database("42501", true, "x").status, 403);
}

// The lookup key is internal and the error name is what goes on the wire. The two differ so that
// NotFound and BucketNotPublic can both say "not_found" while answering 404 and 400.
TEST(ErrorCodes, StorageNamesKeepTheirWireNameAndStatus) {
  struct Case {
    const char* key;
    const char* error;
    int status;
  } cases[] = {
      {"NotFound", "not_found", 404},         {"BucketNotPublic", "not_found", 400},
      {"BucketNotFound", "Bucket not found", 404}, {"Unauthorized", "Unauthorized", 403},
      {"Duplicate", "Duplicate", 409},        {"PayloadTooLarge", "Payload too large", 413},
      {"InvalidKey", "InvalidKey", 400},      {"InternalError", "InternalError", 500},
  };
  for (auto& c : cases) {
    EXPECT_EQ(storage_code(c.key).error, c.error) << c.key;
    EXPECT_EQ(storage_code(c.key).status, c.status) << c.key;
  }
  // An unknown key throws instead of falling back to a default; the source scan below relies on
  // this to notice unlisted names.
  EXPECT_THROW(storage_code("Teapot"), std::out_of_range);
}

// Three keys share the wire code "user_not_found" with statuses 400, 403 and 404, so the code
// alone cannot tell the status and callers must look up by key.
TEST(ErrorCodes, AuthCasesShareACodeButKeepTheirOwnStatus) {
  struct Case {
    const char* key;
    const char* code;
    int status;
  } cases[] = {
      {"refresh_user_not_found", "user_not_found", 400}, {"token_user_not_found", "user_not_found", 403},
      {"admin_user_not_found", "user_not_found", 404},   {"validation_failed", "validation_failed", 400},
      {"password_too_long", "validation_failed", 422},   {"no_authorization", "no_authorization", 401},
      {"over_request_rate_limit", "over_request_rate_limit", 429},
  };
  for (auto& c : cases) {
    EXPECT_EQ(auth_code(c.key).code, c.code) << c.key;
    EXPECT_EQ(auth_code(c.key).status, c.status) << c.key;
  }
  // "user_not_found" is a wire code but not a key, so looking it up must fail rather than pick one
  // of the three cases.
  EXPECT_THROW(auth_code("user_not_found"), std::out_of_range);
}

// A code thrown without an entry would get a status by accident (a class
// rule, or 400); every literal code in the sources must be listed.
TEST(ErrorCodes, EveryCodeThrownInTheSourcesIsListed) {
  namespace fs = std::filesystem;
  // The patterns match only a string literal written directly after the opening bracket, with the
  // code in group 1. A code held in a variable or built at run time is not seen by this scan.
  const std::regex api(R"re((?:ApiError|FnError|status_of)\("([^"]+)")re");
  // Takes exactly three digits, and the word boundary keeps names that merely end in "error", such
  // as my_error, from matching.
  const std::regex realtime(R"re(\berror\("(\d{3})")re");
  const std::regex storage(R"re(StorageError\("([^"]+)")re");
  const std::regex auth(R"re((?:AuthError|auth_code)\("([^"]+)")re");
  int seen = 0;
  for (auto& entry : fs::recursive_directory_iterator(ORV_BACKEND_SOURCE_DIR)) {
    auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    // The regex iterators point into this string, so it needs a name and must outlive the loops;
    // iterating over text.str() directly would leave them dangling.
    std::string s = text.str();
    // These two kinds are checked with code_listed, which answers yes or no. The storage and auth
    // loops below use the lookups themselves, where a missing entry shows as an exception. All of
    // them add to `seen`.
    for (auto& re : {api, realtime})
      for (std::sregex_iterator it(s.begin(), s.end(), re), end; it != end; ++it, ++seen)
        EXPECT_TRUE(code_listed((*it)[1].str())) << (*it)[1] << " in " << entry.path();
    for (std::sregex_iterator it(s.begin(), s.end(), storage), end; it != end; ++it, ++seen)
      EXPECT_NO_THROW(storage_code((*it)[1].str())) << (*it)[1] << " in " << entry.path();
    for (std::sregex_iterator it(s.begin(), s.end(), auth), end; it != end; ++it, ++seen)
      EXPECT_NO_THROW(auth_code((*it)[1].str())) << (*it)[1] << " in " << entry.path();
  }
  // The scan read the sources at all.
  EXPECT_GT(seen, 20);
}
