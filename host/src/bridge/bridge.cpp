/*
 * Joins the embedded bridge function and its two arguments into the text of one JavaScript call.
 */
#include "bridge/bridge.hpp"

#include <nlohmann/json.hpp>

#include "bridge/bridge_source.hpp"  // generated: kBridgeSource

namespace orv::bridge {

std::string_view source() { return kBridgeSource; }

std::string user_script(std::string_view post_expression, std::string_view initial_permission) {
  std::string script = "(";
  script += source();
  script += ")(";
  script += post_expression;
  script += ", ";
  // dump() quotes and escapes the value, so it arrives as a string literal; post_expression goes
  // in bare because it is code.
  script += nlohmann::json(std::string(initial_permission)).dump();
  script += ");\n";
  return script;
}

}  // namespace orv::bridge
