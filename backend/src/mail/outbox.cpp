#include "mail/outbox.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace orv::mail {

namespace {

// Header values must not carry line breaks (header injection).
std::string header_safe(std::string s) {
  for (auto& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

std::string rfc822(const App& app, const Message& m, const std::string& id, const std::string& date) {
  std::string out;
  out += "From: " + header_safe(app.settings.mail_from) + "\r\n";
  out += "To: " + header_safe(m.to) + "\r\n";
  out += "Subject: " + header_safe(m.subject) + "\r\n";
  out += "Date: " + header_safe(date) + "\r\n";
  out += "Message-ID: <" + id + "@orvanta.localhost>\r\n";
  out += "X-Orvanta-Template: " + header_safe(m.template_name) + "\r\n";
  out += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
  std::string body;
  for (char c : m.text) {
    if (c == '\n') body += "\r\n";
    else body.push_back(c);
  }
  return out + body + "\r\n";
}

// Minimal SMTP client (no authentication): smtp://host:port
void smtp_send(const std::string& url, const std::string& from, const std::string& to,
               const std::string& data) {
  static const std::regex re(R"(^smtp://([^:/]+)(?::(\d+))?/?$)");
  std::smatch m;
  if (!std::regex_match(url, m, re)) throw std::runtime_error("unsupported SMTP address");
  namespace asio = boost::asio;
  asio::io_context ioc;
  asio::ip::tcp::resolver resolver(ioc);
  asio::ip::tcp::socket sock(ioc);
  // Every step has a deadline: a mail server that stops answering must not
  // hold the request forever.
  auto await_done = [&](bool& done, boost::system::error_code& ec) {
    ioc.restart();
    ioc.run_for(std::chrono::seconds(10));
    if (!done) {
      boost::system::error_code ignored;
      sock.close(ignored);
      throw std::runtime_error("SMTP: no answer in time");
    }
    if (ec) throw boost::system::system_error(ec);
  };
  {
    bool done = false;
    boost::system::error_code ec;
    auto endpoints = resolver.resolve(m[1].str(), m[2].matched ? m[2].str() : "25");
    asio::async_connect(sock, endpoints, [&](boost::system::error_code e, const asio::ip::tcp::endpoint&) {
      ec = e;
      done = true;
    });
    await_done(done, ec);
  }
  asio::streambuf buf;
  auto read_line = [&] {
    bool done = false;
    boost::system::error_code ec;
    asio::async_read_until(sock, buf, "\r\n", [&](boost::system::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
    await_done(done, ec);
    std::istream is(&buf);
    std::string line;
    std::getline(is, line);
    return line;
  };
  auto expect = [&](char code) {
    std::string line;
    do {
      line = read_line();
    } while (line.size() > 3 && line[3] == '-');
    if (line.empty() || line[0] != code) throw std::runtime_error("SMTP: " + line);
  };
  auto say = [&](const std::string& text, char code) {
    bool done = false;
    boost::system::error_code ec;
    std::string out = text + "\r\n";
    asio::async_write(sock, asio::buffer(out), [&](boost::system::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
    await_done(done, ec);
    expect(code);
  };
  expect('2');
  say("HELO orvanta.localhost", '2');
  std::string sender = from;
  if (auto lt = from.find('<'); lt != std::string::npos) sender = from.substr(lt + 1, from.find('>') - lt - 1);
  say("MAIL FROM:<" + sender + ">", '2');
  say("RCPT TO:<" + to + ">", '2');
  say("DATA", '3');
  std::string dotted;
  std::size_t start = 0;
  while (start < data.size()) {
    auto end = data.find("\r\n", start);
    std::string line = data.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line[0] == '.') dotted += ".";
    dotted += line + "\r\n";
    if (end == std::string::npos) break;
    start = end + 2;
  }
  say(dotted + ".", '2');
  say("QUIT", '2');
}

}  // namespace

bool valid_address(const std::string& email) {
  // Control characters (NUL above all: the database would keep only what
  // comes before it) never belong in an address.
  for (unsigned char ch : email)
    if (ch < 0x20 || ch == 0x7f) return false;
  static const std::regex re(R"(^[^@\s<>,;"]+@[^@\s<>,;"]+\.[^@\s<>,;"]+$)");
  return email.size() <= 254 && std::regex_match(email, re);
}

std::string send(const App& app, db::Connection& conn, const Message& m) {
  auto r = conn.exec(
      "insert into orv.mail_outbox (recipient, subject, body_text, template, related_user) "
      "values ($1, $2, $3, $4, $5::uuid) returning id, to_char(created_at at time zone 'UTC', "
      "'Dy, DD Mon YYYY HH24:MI:SS +0000'), to_char(created_at at time zone 'UTC', 'YYYYMMDD\"T\"HH24MISSUS')",
      {m.to, m.subject, m.text, m.template_name, m.user_id});
  std::string id = PQgetvalue(r.get(), 0, 0);
  std::string date = PQgetvalue(r.get(), 0, 1);
  std::string stamp = PQgetvalue(r.get(), 0, 2);
  std::string data = rfc822(app, m, id, date);
  fs::path dir = app.settings.data_dir / "outbox";
  std::error_code ec;
  fs::create_directories(dir, ec);
  chmod(dir.c_str(), 0700);
  fs::path file = dir / (stamp + "-" + id + ".eml");
  {
    std::ofstream out(file, std::ios::binary);
    out << data;
  }
  chmod(file.c_str(), 0600);
  if (!app.settings.smtp_url.empty()) {
    try {
      smtp_send(app.settings.smtp_url, app.settings.mail_from, m.to, data);
      conn.exec("update orv.mail_outbox set sent_at = now(), last_error = null where id = $1", {id});
    } catch (const std::exception& e) {
      spdlog::warn("mail {} not delivered: {}", id, e.what());
      conn.exec("update orv.mail_outbox set last_error = $2 where id = $1", {id, std::string(e.what())});
    }
  }
  return id;
}

}  // namespace orv::mail
