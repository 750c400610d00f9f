#include "storage/handler.hpp"
#include "util/json_input.hpp"

#include "error/error.hpp"
#include "http/router.hpp"
#include "storage/media_type.hpp"
#include "storage/path.hpp"
#include "util/crypto.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace orv::storage {

using nlohmann::json;
namespace bhttp = http::bhttp;

namespace {

// `key` names the case in the table of error codes, which gives the name
// the client reads and the status.
struct StorageError : std::runtime_error {
  int status;
  std::string error;
  StorageError(std::string_view key, const std::string& m)
      : std::runtime_error(m), status(storage_code(key).status), error(storage_code(key).error) {}
  // A token the request path refused: its status (401) stays, under the
  // name storage uses for refusals.
  explicit StorageError(const ApiError& e) : std::runtime_error(e.what()), status(e.status), error("Unauthorized") {}
};

http::Response error_reply(const StorageError& e) {
  return http::json_response(e.status, json{{"statusCode", std::to_string(e.status)},
                                            {"error", e.error},
                                            {"message", e.what()}}.dump());
}

struct Upload {
  std::string bytes;
  std::string content_type;
};

std::string header_param(std::string_view header, std::string_view key) {
  auto pos = header.find(std::string(key) + "=");
  if (pos == std::string_view::npos) return {};
  auto v = header.substr(pos + key.size() + 1);
  if (!v.empty() && v.front() == '"') {
    v.remove_prefix(1);
    return std::string(v.substr(0, v.find('"')));
  }
  return std::string(v.substr(0, v.find(';')));
}

// The header lines of one multipart part, names in lower case. A value is
// kept exactly as sent, so a stray line break inside it stays visible to
// the checks below.
std::vector<std::pair<std::string, std::string>> part_headers(std::string_view head) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t pos = 0;
  while (pos <= head.size()) {
    auto end = head.find("\r\n", pos);
    auto line = head.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (auto colon = line.find(':'); colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      auto value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      out.emplace_back(std::move(name), std::string(value));
    }
    if (end == std::string_view::npos) break;
    pos = end + 2;
  }
  return out;
}

// The media type a client gave for a file: refused with 400 unless it is a
// clean "type/subtype[; parameters]" (it is served back as a header).
std::string checked_media_type(std::string_view given) {
  if (given.empty()) return "application/octet-stream";
  auto clean = clean_media_type(given);
  if (!clean) throw StorageError("InvalidMimeType", "Invalid Content-Type of the object");
  return *clean;
}

// The file part of a multipart/form-data body (the part with a filename,
// else the one named ""), or the raw body for any other content type.
Upload read_upload(const http::Request& req) {
  std::string ct(req[bhttp::field::content_type]);
  if (ct.rfind("multipart/form-data", 0) != 0) return {req.body(), checked_media_type(ct)};
  std::string boundary = header_param(ct, "boundary");
  if (boundary.empty()) throw StorageError("InvalidRequest", "Malformed multipart body");
  const std::string delim = "--" + boundary;
  const std::string& body = req.body();
  std::size_t pos = body.find(delim);
  std::optional<Upload> fallback;
  while (pos != std::string::npos) {
    pos += delim.size();
    if (body.compare(pos, 2, "--") == 0) break;
    if (body.compare(pos, 2, "\r\n") == 0) pos += 2;
    auto head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string::npos) break;
    auto headers = part_headers(std::string_view(body).substr(pos, head_end - pos));
    auto next = body.find("\r\n" + delim, head_end + 4);
    if (next == std::string::npos) break;
    std::string part_type, disposition;
    for (auto& [name, value] : headers) {
      if (name == "content-type") part_type = value;
      else if (name == "content-disposition") disposition = value;
    }
    bool has_filename = disposition.find("filename=") != std::string::npos;
    bool unnamed = disposition.find("name=\"\"") != std::string::npos && header_param(disposition, "name").empty();
    if (has_filename || unnamed) {
      Upload up{body.substr(head_end + 4, next - head_end - 4), checked_media_type(part_type)};
      if (has_filename) return up;
      fallback = std::move(up);
    }
    pos = next + 2;
  }
  if (fallback) return *fallback;
  throw StorageError("InvalidRequest", "No file found in the request");
}

// Where an object's bytes live: under its id, never under its name. Names
// are the clients' own paths, and on disk "voice-notes" (an object) and
// "voice-notes/clip.webm" (an object in a folder of that name) cannot both
// exist; ids never collide, so any two names can.
fs::path object_file(const App& app, const std::string& bucket, const std::string& id) {
  return app.settings.data_dir / "objects" / bucket / id.substr(0, 2) / id;
}

// Where earlier versions kept an object's bytes (by name); read when the
// object has no file under its id yet, removed when it is replaced.
fs::path legacy_object_file(const App& app, const std::string& bucket, const std::string& name) {
  return app.settings.data_dir / "storage" / bucket / name;
}

struct Bucket {
  bool is_public = false;
  long long limit = 0;
};

std::optional<Bucket> find_bucket(db::Connection& c, const std::string& id) {
  auto r = c.exec("select public, coalesce(file_size_limit, 0) from storage.buckets where id = $1", {id});
  if (PQntuples(r.get()) == 0) return std::nullopt;
  return Bucket{PQgetvalue(r.get(), 0, 0)[0] == 't', std::stoll(PQgetvalue(r.get(), 0, 1))};
}

http::Response serve_file(const App& app, db::Connection& c, const std::string& bucket, const std::string& name) {
  auto r = c.exec("select id::text, coalesce(mimetype, '') from storage.objects where bucket_id = $1 and name = $2",
                  {bucket, name});
  if (PQntuples(r.get()) == 0) throw StorageError("NotFound", "Object not found");
  fs::path file = object_file(app, bucket, PQgetvalue(r.get(), 0, 0));
  if (!fs::is_regular_file(file)) file = legacy_object_file(app, bucket, name);
  if (!fs::is_regular_file(file)) throw StorageError("NotFound", "Object not found");
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  http::Response res{bhttp::status::ok, 11};
  // Only a checked value becomes a header, also for rows stored before the
  // check at upload existed.
  res.set(bhttp::field::content_type, served_media_type(PQgetvalue(r.get(), 0, 1)));
  res.set("X-Content-Type-Options", "nosniff");
  // Stored files are data: never let one run as a page of this origin.
  res.set("Content-Security-Policy", "sandbox; default-src 'none'");
  res.set(bhttp::field::cache_control, "max-age=3600");
  res.body() = ss.str();
  return res;
}

// "bucket/the/name" split and checked.
std::pair<std::string, std::string> split_object(const std::string& rest) {
  auto slash = rest.find('/');
  if (slash == std::string::npos) throw StorageError("InvalidKey", "Invalid key");
  std::string bucket = rest.substr(0, slash);
  if (!valid_bucket(bucket)) throw StorageError("InvalidBucketName", "Invalid bucket name");
  auto name = clean_object_name(rest.substr(slash + 1));
  if (!name) throw StorageError("InvalidKey", "Invalid key: " + rest.substr(slash + 1));
  return {bucket, *name};
}

std::string lower_ascii(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// A first folder named by an id belongs to that tenant: the user of that id
// and the business it belongs to (an owner's managers share the owner's
// folder). Answers the ids that are the caller's own, in lower case.
std::vector<std::string> own_folders(db::Connection& c, const Caller& caller) {
  std::vector<std::string> ids;
  std::string uid = caller.claims.value("sub", "");
  if (uid.empty()) return ids;
  auto r = c.exec("select $1::text, (select i.owner_id::text from orv.identity($1::uuid) i limit 1) "
                  "where $1 ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'",
                  {uid});
  for (int i = 0; i < PQntuples(r.get()); ++i)
    for (int j = 0; j < 2; ++j)
      if (!PQgetisnull(r.get(), i, j)) ids.push_back(lower_ascii(PQgetvalue(r.get(), i, j)));
  return ids;
}

bool names_a_tenant(const std::string& name) {
  static const std::regex uuid_re("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
  return std::regex_match(name.substr(0, name.find('/')), uuid_re);
}

std::string pg_array(const std::vector<std::string>& ids) {
  std::string out = "{";
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + ids[i];
  return out + "}";
}

http::Response upload(App& app, http::Request& req, const Caller& caller, const std::string& rest, bool update) {
  if (!caller.authenticated()) throw StorageError("Unauthorized", "new row violates row-level security policy");
  auto [bucket, name] = split_object(rest);
  auto lease = app.pool->acquire();
  auto& c = *lease;
  auto b = find_bucket(c, bucket);
  if (!b) throw StorageError("BucketNotFound", "Bucket not found");
  Upload up = read_upload(req);
  std::size_t limit = app.settings.upload_limit;
  if (b->limit > 0) limit = std::min<std::size_t>(limit, static_cast<std::size_t>(b->limit));
  if (up.bytes.size() > limit)
    throw StorageError("PayloadTooLarge", "The object exceeded the maximum allowed size");
  bool upsert = update || req["x-upsert"] == "true";
  std::optional<std::string> owner;
  if (caller.claims.contains("sub") && caller.claims["sub"].is_string()) owner = caller.claims["sub"].get<std::string>();
  auto mine = own_folders(c, caller);
  const std::string first = lower_ascii(name.substr(0, name.find('/')));
  if (caller.role != "service_role" && names_a_tenant(name) &&
      std::find(mine.begin(), mine.end(), first) == mine.end())
    throw StorageError("Unauthorized", "new row violates row-level security policy");
  c.exec("begin");
  fs::path written;
  try {
    // A replacement keeps the object's owner, and only that owner, the
    // tenant whose folder holds it (or the service role) may replace it:
    // anyone else's upsert updates nothing.
    db::Params params{bucket, name, owner, std::to_string(up.bytes.size()), up.content_type};
    if (upsert) {
      params.push_back(caller.role);
      params.push_back(pg_array(mine));
    }
    auto r = c.exec(
        std::string("insert into storage.objects (bucket_id, name, owner, size, mimetype) values ($1, $2, $3::uuid, $4, $5) "
                    "on conflict (bucket_id, name) ") +
            (upsert ? "do update set size = excluded.size, mimetype = excluded.mimetype, updated_at = now() "
                      "where $6 = 'service_role' or storage.objects.owner = $3::uuid "
                      "or lower(split_part(storage.objects.name, '/', 1)) = any($7::text[]) "
                    : "do nothing ") +
            "returning id::text, (xmax = 0)",
        params);
    if (PQntuples(r.get()) == 0) {
      if (upsert) throw StorageError("Unauthorized", "new row violates row-level security policy");
      throw StorageError("Duplicate", "The resource already exists");
    }
    std::string id = PQgetvalue(r.get(), 0, 0);
    bool created = PQgetvalue(r.get(), 0, 1)[0] == 't';
    fs::path file = object_file(app, bucket, id);
    fs::create_directories(file.parent_path());
    fs::path tmp = file;
    tmp += ".upload-" + util::random_hex(6);
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(up.bytes.data(), static_cast<std::streamsize>(up.bytes.size()));
      if (!out) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw StorageError("InternalError", "Could not store the object");
      }
    }
    chmod(tmp.c_str(), 0600);
    fs::rename(tmp, file);
    if (created) written = file;
    c.exec("commit");
    if (!created) {
      std::error_code ec;
      fs::remove(legacy_object_file(app, bucket, name), ec);
    }
    return http::json_response(200, json{{"Id", id}, {"Key", bucket + "/" + name}}.dump());
  } catch (...) {
    c.rollback();
    // A new object's file must not outlive its refused row.
    if (!written.empty()) {
      std::error_code ec;
      fs::remove(written, ec);
    }
    throw;
  }
}

http::Response remove(App& app, http::Request& req, const Caller& caller, const std::string& bucket) {
  if (!caller.authenticated()) throw StorageError("Unauthorized", "Not allowed");
  if (!valid_bucket(bucket)) throw StorageError("InvalidBucketName", "Invalid bucket name");
  auto body = orv::util::parse_json(req.body());
  if (!body.is_object() || !body.contains("prefixes") || !body["prefixes"].is_array())
    throw StorageError("InvalidRequest", "prefixes must be a list");
  auto lease = app.pool->acquire();
  json removed = json::array();
  std::string uid = caller.claims.value("sub", "");
  const std::string mine = pg_array(own_folders(*lease, caller));
  for (auto& p : body["prefixes"]) {
    if (!p.is_string()) continue;
    auto name = clean_object_name(p.get<std::string>());
    if (!name) continue;
    // Owners remove their own files, a tenant the files in its folder; the
    // service role removes any.
    auto r = lease->exec("delete from storage.objects where bucket_id = $1 and name = $2 and "
                         "($3 = 'service_role' or owner = nullif($4, '')::uuid "
                         "or lower(split_part(name, '/', 1)) = any($5::text[])) returning id::text, name",
                         {bucket, *name, caller.role, uid, mine});
    if (PQntuples(r.get()) == 1) {
      std::error_code ec;
      fs::remove(object_file(app, bucket, PQgetvalue(r.get(), 0, 0)), ec);
      fs::remove(legacy_object_file(app, bucket, *name), ec);
      removed.push_back({{"id", PQgetvalue(r.get(), 0, 0)}, {"name", *name}, {"bucket_id", bucket}});
    }
  }
  return http::json_response(200, removed.dump());
}

}  // namespace

http::Response handle(App& app, http::Request& req, const std::string& path, const std::string&) {
  try {
    auto method = req.method();
    if (path.rfind("object/public/", 0) == 0 && (method == bhttp::verb::get || method == bhttp::verb::head)) {
      auto [bucket, name] = split_object(path.substr(14));
      auto lease = app.pool->acquire();
      auto b = find_bucket(*lease, bucket);
      if (!b || !b->is_public) throw StorageError("BucketNotPublic", "Bucket not found or not public");
      return serve_file(app, *lease, bucket, name);
    }
    Caller caller = http::caller_of(app, req);
    if (path.rfind("object/authenticated/", 0) == 0 && method == bhttp::verb::get) {
      if (!caller.authenticated()) throw StorageError("Unauthorized", "Not allowed");
      auto [bucket, name] = split_object(path.substr(21));
      auto lease = app.pool->acquire();
      return serve_file(app, *lease, bucket, name);
    }
    if (path.rfind("object/", 0) == 0) {
      std::string rest = path.substr(7);
      if (method == bhttp::verb::post) return upload(app, req, caller, rest, false);
      if (method == bhttp::verb::put) return upload(app, req, caller, rest, true);
      if (method == bhttp::verb::delete_ && rest.find('/') == std::string::npos) return remove(app, req, caller, rest);
      if (method == bhttp::verb::get) {
        if (!caller.authenticated()) throw StorageError("Unauthorized", "Not allowed");
        auto [bucket, name] = split_object(rest);
        auto lease = app.pool->acquire();
        return serve_file(app, *lease, bucket, name);
      }
    }
    if (path == "bucket" && method == bhttp::verb::get) {
      auto lease = app.pool->acquire();
      auto r = lease->exec("select coalesce(json_agg(json_build_object('id', id, 'name', name, 'public', public, "
                           "'file_size_limit', file_size_limit, 'created_at', created_at)), '[]')::text from storage.buckets");
      return http::json_response(200, PQgetvalue(r.get(), 0, 0));
    }
    throw StorageError("NotFound", "Not found");
  } catch (const StorageError& e) {
    return error_reply(e);
  } catch (const ApiError& e) {
    return error_reply(StorageError(e));
  } catch (const db::DbError& e) {
    spdlog::error("storage: database failure {}", e.sqlstate);
    return error_reply(StorageError("InternalError", "Database error"));
  } catch (const fs::filesystem_error& e) {
    spdlog::error("storage: file failure {}", e.code().message());
    return error_reply(StorageError("InternalError", "Could not store the object"));
  }
}

}  // namespace orv::storage
