#include "mail/smtp.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace orv::mail {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The host of an smtp(s):// address, without login, port or path.
std::string host_of(const std::string& url) {
  auto start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  auto end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  if (!authority.empty() && authority.front() == '[') return lower(authority.substr(1, authority.find(']') - 1));
  return lower(authority.substr(0, authority.find(':')));
}

struct Upload {
  const std::string& data;
  std::size_t sent = 0;
};

std::size_t read_chunk(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* up = static_cast<Upload*>(user);
  std::size_t n = std::min(size * count, up->data.size() - up->sent);
  std::memcpy(buffer, up->data.data() + up->sent, n);
  up->sent += n;
  return n;
}

// The bare address of "Name <a@b>" or "a@b".
std::string envelope(const std::string& address) {
  auto lt = address.find('<');
  if (lt == std::string::npos) return "<" + address + ">";
  auto gt = address.find('>', lt);
  return address.substr(lt, gt == std::string::npos ? std::string::npos : gt - lt + 1);
}

}  // namespace

TlsUse tls_use(const std::string& url) {
  if (lower(url.substr(0, 8)) == "smtps://") return TlsUse::implicit;
  std::string host = host_of(url);
  // 127.x.y.z only as an address: a name like 127.0.0.1.example.com is
  // somewhere else.
  bool loopback_v4 = host.rfind("127.", 0) == 0 && host.find_first_not_of("0123456789.") == std::string::npos;
  bool loopback = host == "localhost" || host == "::1" || loopback_v4;
  return loopback ? TlsUse::when_offered : TlsUse::required;
}

void smtp_send(const std::string& url, const std::string& from, const std::string& to, const std::string& data) {
  std::string scheme = lower(url.substr(0, url.find("://") == std::string::npos ? 0 : url.find("://")));
  if (scheme != "smtp" && scheme != "smtps") throw std::runtime_error("unsupported SMTP address (smtp:// or smtps://)");
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) throw std::runtime_error("SMTP: no mail client");
  CURL* c = curl.get();
  char error[CURL_ERROR_SIZE] = {0};
  Upload up{data};
  curl_slist* rcpt = curl_slist_append(nullptr, envelope(to).c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcpt_guard(rcpt, &curl_slist_free_all);
  std::string mail_from = envelope(from);

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Only mail protocols, also after any redirect-like surprise.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  switch (tls_use(url)) {
    case TlsUse::implicit: break;
    case TlsUse::required: curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL)); break;
    case TlsUse::when_offered: curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY)); break;
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, mail_from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, read_chunk);
  curl_easy_setopt(c, CURLOPT_READDATA, &up);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.size()));
  // A mail server that stops answering must not hold the request forever.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    long reply = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply);
    std::string reason = error[0] ? error : curl_easy_strerror(rc);
    throw std::runtime_error("SMTP: " + reason + (reply ? " (server said " + std::to_string(reply) + ")" : ""));
  }
}

}  // namespace orv::mail
