#include "storage/handler.hpp"
#include "util/json_input.hpp"

#include "error/error.hpp"
#include "http/router.hpp"
#include "storage/path.hpp"
#include "util/crypto.hpp"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace orv::storage {

using nlohmann::json;
namespace bhttp = http::bhttp;

namespace {

struct StorageError : std::runtime_error {
  unsigned status;
  std::string error;
  StorageError(unsigned s, std::string e, const std::string& m) : std::runtime_error(m), status(s), error(std::move(e)) {}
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

// The file part of a multipart/form-data body (the part with a filename,
// else the one named ""), or the raw body for any other content type.
Upload read_upload(const http::Request& req) {
  std::string ct(req[bhttp::field::content_type]);
  if (ct.rfind("multipart/form-data", 0) != 0)
    return {req.body(), ct.empty() ? "application/octet-stream" : ct};
  std::string boundary = header_param(ct, "boundary");
  if (boundary.empty()) throw StorageError(400, "InvalidRequest", "Malformed multipart body");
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
    std::string head = body.substr(pos, head_end - pos);
    auto next = body.find("\r\n" + delim, head_end + 4);
    if (next == std::string::npos) break;
    std::string content = body.substr(head_end + 4, next - head_end - 4);
    std::string lower = head;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string part_type = "application/octet-stream";
    if (auto p = lower.find("content-type:"); p != std::string::npos) {
      auto end = head.find("\r\n", p);
      part_type = head.substr(p + 13, end == std::string::npos ? std::string::npos : end - p - 13);
      while (!part_type.empty() && part_type.front() == ' ') part_type.erase(0, 1);
    }
    auto disp = lower.find("content-disposition:");
    std::string disposition = disp == std::string::npos ? "" : head.substr(disp, head.find("\r\n", disp) - disp);
    bool has_filename = disposition.find("filename=") != std::string::npos;
    std::string name = header_param(disposition, "name");
    if (has_filename) return {std::move(content), part_type};
    if (name.empty() && disposition.find("name=\"\"") != std::string::npos) fallback = Upload{std::move(content), part_type};
    pos = next + 2;
  }
  if (fallback) return *fallback;
  throw StorageError(400, "InvalidRequest", "No file found in the request");
}

fs::path object_file(const App& app, const std::string& bucket, const std::string& name) {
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
  auto r = c.exec("select coalesce(mimetype, 'application/octet-stream') from storage.objects where bucket_id = $1 and name = $2",
                  {bucket, name});
  fs::path file = object_file(app, bucket, name);
  if (PQntuples(r.get()) == 0 || !fs::is_regular_file(file)) throw StorageError(404, "not_found", "Object not found");
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  http::Response res{bhttp::status::ok, 11};
  res.set(bhttp::field::content_type, PQgetvalue(r.get(), 0, 0));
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
  if (slash == std::string::npos) throw StorageError(400, "InvalidKey", "Invalid key");
  std::string bucket = rest.substr(0, slash);
  if (!valid_bucket(bucket)) throw StorageError(400, "InvalidBucketName", "Invalid bucket name");
  auto name = clean_object_name(rest.substr(slash + 1));
  if (!name) throw StorageError(400, "InvalidKey", "Invalid key: " + rest.substr(slash + 1));
  return {bucket, *name};
}

http::Response upload(App& app, http::Request& req, const Caller& caller, const std::string& rest, bool update) {
  if (!caller.authenticated()) throw StorageError(403, "Unauthorized", "new row violates row-level security policy");
  auto [bucket, name] = split_object(rest);
  auto lease = app.pool->acquire();
  auto& c = *lease;
  auto b = find_bucket(c, bucket);
  if (!b) throw StorageError(404, "Bucket not found", "Bucket not found");
  Upload up = read_upload(req);
  std::size_t limit = app.settings.upload_limit;
  if (b->limit > 0) limit = std::min<std::size_t>(limit, static_cast<std::size_t>(b->limit));
  if (up.bytes.size() > limit)
    throw StorageError(413, "Payload too large", "The object exceeded the maximum allowed size");
  bool upsert = update || req["x-upsert"] == "true";
  std::optional<std::string> owner;
  if (caller.claims.contains("sub") && caller.claims["sub"].is_string()) owner = caller.claims["sub"].get<std::string>();
  c.exec("begin");
  try {
    auto r = c.exec(
        std::string("insert into storage.objects (bucket_id, name, owner, size, mimetype) values ($1, $2, $3::uuid, $4, $5) "
                    "on conflict (bucket_id, name) ") +
            (upsert ? "do update set size = excluded.size, mimetype = excluded.mimetype, owner = excluded.owner, updated_at = now() "
                    : "do nothing ") +
            "returning id",
        {bucket, name, owner, std::to_string(up.bytes.size()), up.content_type});
    if (PQntuples(r.get()) == 0) throw StorageError(409, "Duplicate", "The resource already exists");
    std::string id = PQgetvalue(r.get(), 0, 0);
    fs::path file = object_file(app, bucket, name);
    fs::create_directories(file.parent_path());
    fs::path tmp = file;
    tmp += ".upload-" + util::random_hex(6);
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(up.bytes.data(), static_cast<std::streamsize>(up.bytes.size()));
      if (!out) throw StorageError(500, "InternalError", "Could not store the object");
    }
    chmod(tmp.c_str(), 0600);
    fs::rename(tmp, file);
    c.exec("commit");
    return http::json_response(200, json{{"Id", id}, {"Key", bucket + "/" + name}}.dump());
  } catch (...) {
    c.rollback();
    throw;
  }
}

http::Response remove(App& app, http::Request& req, const Caller& caller, const std::string& bucket) {
  if (!caller.authenticated()) throw StorageError(403, "Unauthorized", "Not allowed");
  if (!valid_bucket(bucket)) throw StorageError(400, "InvalidBucketName", "Invalid bucket name");
  auto body = orv::util::parse_json(req.body());
  if (!body.is_object() || !body.contains("prefixes") || !body["prefixes"].is_array())
    throw StorageError(400, "InvalidRequest", "prefixes must be a list");
  auto lease = app.pool->acquire();
  json removed = json::array();
  std::string uid = caller.claims.value("sub", "");
  for (auto& p : body["prefixes"]) {
    if (!p.is_string()) continue;
    auto name = clean_object_name(p.get<std::string>());
    if (!name) continue;
    // Owners remove their own files; the service role removes any.
    auto r = lease->exec("delete from storage.objects where bucket_id = $1 and name = $2 and "
                         "($3 = 'service_role' or owner = nullif($4, '')::uuid) returning id, name",
                         {bucket, *name, caller.role, uid});
    if (PQntuples(r.get()) == 1) {
      std::error_code ec;
      fs::remove(object_file(app, bucket, *name), ec);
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
      if (!b || !b->is_public) throw StorageError(400, "not_found", "Bucket not found or not public");
      return serve_file(app, *lease, bucket, name);
    }
    Caller caller = http::caller_of(app, req);
    if (path.rfind("object/authenticated/", 0) == 0 && method == bhttp::verb::get) {
      if (!caller.authenticated()) throw StorageError(403, "Unauthorized", "Not allowed");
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
        if (!caller.authenticated()) throw StorageError(403, "Unauthorized", "Not allowed");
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
    throw StorageError(404, "not_found", "Not found");
  } catch (const StorageError& e) {
    return error_reply(e);
  } catch (const ApiError& e) {
    return error_reply(StorageError(e.status, "Unauthorized", e.what()));
  } catch (const db::DbError& e) {
    spdlog::error("storage: database failure {}", e.sqlstate);
    return error_reply(StorageError(500, "InternalError", "Database error"));
  }
}

}  // namespace orv::storage
