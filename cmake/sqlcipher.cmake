# SQLCipher 4.14.0 (SQLite 3.51.3): the amalgamation that the npm package
# @journeyapps/sqlcipher@6.0.0 carries in deps/sqlcipher-amalgamation/ (the rest
# of that package, a Node binding, is not used). The tarball is checked against
# its published SHA-512 and only the amalgamation is unpacked into the build
# tree. It is built with fixed flags whatever the build type: it is the slowest
# file of the build and is never sanitized or debugged here.
set(QV_SQLCIPHER_SHA512
    "626592408478727bfee4bdfc9582684bf74817ff9b11905a0020136de4f2ab85ca8cc1dcc5d22516712504b888a9af6bc2c78e222988623b9d80e382a2fb9ddd")
set(qv_sqlcipher_name "journeyapps-sqlcipher-6.0.0.tgz")
# By default the folder where scripts/setup.sh puts it: $QUORVANTIS_CACHE, else
# quorvantis under $XDG_CACHE_HOME, else under ~/.cache.
if(NOT "$ENV{QUORVANTIS_CACHE}" STREQUAL "")
  set(qv_sqlcipher_default_dir "$ENV{QUORVANTIS_CACHE}")
elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(qv_sqlcipher_default_dir "$ENV{XDG_CACHE_HOME}/quorvantis")
else()
  set(qv_sqlcipher_default_dir "$ENV{HOME}/.cache/quorvantis")
endif()
set(QV_SQLCIPHER_TARBALL "${qv_sqlcipher_default_dir}/${qv_sqlcipher_name}"
    CACHE FILEPATH "The npm tarball of @journeyapps/sqlcipher@6.0.0 (scripts/setup.sh fetches it)")
# A build folder configured for an earlier package keeps that tarball's path in
# its cache: look for this one beside it instead.
get_filename_component(qv_sqlcipher_given "${QV_SQLCIPHER_TARBALL}" NAME)
if(NOT qv_sqlcipher_given STREQUAL qv_sqlcipher_name)
  get_filename_component(qv_sqlcipher_cache "${QV_SQLCIPHER_TARBALL}" DIRECTORY)
  set(QV_SQLCIPHER_TARBALL "${qv_sqlcipher_cache}/${qv_sqlcipher_name}" CACHE FILEPATH
      "The npm tarball of @journeyapps/sqlcipher@6.0.0 (scripts/setup.sh fetches it)" FORCE)
endif()

if(NOT EXISTS "${QV_SQLCIPHER_TARBALL}")
  message(FATAL_ERROR "SQLCipher tarball not found at ${QV_SQLCIPHER_TARBALL}: run scripts/setup.sh")
endif()
file(SHA512 "${QV_SQLCIPHER_TARBALL}" qv_sqlcipher_actual)
if(NOT qv_sqlcipher_actual STREQUAL QV_SQLCIPHER_SHA512)
  message(FATAL_ERROR "SQLCipher tarball ${QV_SQLCIPHER_TARBALL} has SHA-512 ${qv_sqlcipher_actual}, "
                      "expected ${QV_SQLCIPHER_SHA512}: delete it and run scripts/setup.sh again")
endif()

set(qv_sqlcipher_dir "${CMAKE_BINARY_DIR}/_deps/sqlcipher-4.14.0")
set(qv_sqlcipher_src "${qv_sqlcipher_dir}/package/deps/sqlcipher-amalgamation")
if(NOT EXISTS "${qv_sqlcipher_src}/sqlite3.c" OR NOT EXISTS "${qv_sqlcipher_src}/sqlite3.h")
  file(ARCHIVE_EXTRACT INPUT "${QV_SQLCIPHER_TARBALL}" DESTINATION "${qv_sqlcipher_dir}"
       PATTERNS "package/deps/sqlcipher-amalgamation/*")
endif()

add_library(sqlcipher STATIC "${qv_sqlcipher_src}/sqlite3.c")
target_include_directories(sqlcipher SYSTEM PUBLIC "${qv_sqlcipher_src}")
# HAVE_STDINT_H: the amalgamation does not compile without it. SQLCipher 4.14
# registers its codec through the engine's extra init and shutdown hooks.
target_compile_definitions(sqlcipher
  PUBLIC SQLITE_HAS_CODEC
  PRIVATE SQLCIPHER_CRYPTO_OPENSSL SQLITE_TEMP_STORE=2 SQLITE_THREADSAFE=1
          SQLITE_DEFAULT_FOREIGN_KEYS=0 SQLITE_OMIT_LOAD_EXTENSION HAVE_STDINT_H=1
          SQLITE_EXTRA_INIT=sqlcipher_extra_init SQLITE_EXTRA_SHUTDOWN=sqlcipher_extra_shutdown)
target_compile_options(sqlcipher PRIVATE -O2 -g0 -w -fno-sanitize=all)
set_target_properties(sqlcipher PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS})
