# Turns a text file into a C++ header holding it as a raw string literal.
# cmake -DINPUT=... -DOUTPUT=... -DNAME=... -P embed_text.cmake
file(READ "${INPUT}" content)
string(FIND "${content}" ")ORVTEXT\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter")
endif()
file(WRITE "${OUTPUT}.tmp" "// generated from ${INPUT}\n#pragma once\n#include <string_view>\ninline constexpr std::string_view ${NAME} = R\"ORVTEXT(${content})ORVTEXT\";\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
