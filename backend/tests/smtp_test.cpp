// How much TLS a mail delivery insists on: off the local machine a login
// and a message never cross the network unencrypted.
#include "mail/smtp.hpp"

#include <gtest/gtest.h>

using orv::mail::TlsUse;
using orv::mail::tls_use;

TEST(Smtp, TlsIsRequiredOffTheLocalMachine) {
  struct Case {
    const char* url;
    TlsUse use;
  } cases[] = {
      {"smtps://user:pw@mail.example.com:465", TlsUse::implicit},
      {"SMTPS://mail.example.com", TlsUse::implicit},
      {"smtp://user:pw@mail.example.com:587", TlsUse::required},
      {"smtp://mail.example.com", TlsUse::required},
      {"smtp://localhost.example.com:25", TlsUse::required},
      {"smtp://127.0.0.1.example.com:25", TlsUse::required},
      {"smtp://user:pw@127.0.0.1:2525", TlsUse::when_offered},
      {"smtp://localhost", TlsUse::when_offered},
      {"smtp://[::1]:25", TlsUse::when_offered},
      {"smtp://a@b@localhost:25/", TlsUse::when_offered},
  };
  for (auto& c : cases) EXPECT_EQ(tls_use(c.url), c.use) << c.url;
}
