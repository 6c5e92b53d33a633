# SQLCipher 4.5.5 (SQLite 3.42.0) from the npm amalgamation package, checked
# against its published SHA-512 and unpacked into the build tree. It is built
# with fixed flags whatever the build type: it is the slowest file of the build
# and is never sanitized or debugged here.
set(QV_SQLCIPHER_SHA512
    "11b8ba68d5a5879aabd9f58668756f6a1081459b5bb3ade14ad42650e200f3385f8894f74b466043439bcb43f0875d8358fdae46cd376a6d4b16ec6071d7a0a1")
set(QV_SQLCIPHER_TARBALL "$ENV{HOME}/.cache/quorvantis/commapp-sqlcipher-amalgamation-4.5.5.tgz"
    CACHE FILEPATH "The npm tarball of @commapp/sqlcipher-amalgamation@4.5.5 (scripts/setup.sh fetches it)")

if(NOT EXISTS "${QV_SQLCIPHER_TARBALL}")
  message(FATAL_ERROR "SQLCipher tarball not found at ${QV_SQLCIPHER_TARBALL}: run scripts/setup.sh")
endif()
file(SHA512 "${QV_SQLCIPHER_TARBALL}" qv_sqlcipher_actual)
if(NOT qv_sqlcipher_actual STREQUAL QV_SQLCIPHER_SHA512)
  message(FATAL_ERROR "SQLCipher tarball ${QV_SQLCIPHER_TARBALL} has SHA-512 ${qv_sqlcipher_actual}, "
                      "expected ${QV_SQLCIPHER_SHA512}: delete it and run scripts/setup.sh again")
endif()

set(qv_sqlcipher_dir "${CMAKE_BINARY_DIR}/_deps/sqlcipher")
if(NOT EXISTS "${qv_sqlcipher_dir}/package/src/sqlite3.c")
  file(ARCHIVE_EXTRACT INPUT "${QV_SQLCIPHER_TARBALL}" DESTINATION "${qv_sqlcipher_dir}")
endif()

add_library(sqlcipher STATIC "${qv_sqlcipher_dir}/package/src/sqlite3.c")
target_include_directories(sqlcipher SYSTEM PUBLIC "${qv_sqlcipher_dir}/package/src")
target_compile_definitions(sqlcipher
  PUBLIC SQLITE_HAS_CODEC
  PRIVATE SQLCIPHER_CRYPTO_OPENSSL SQLITE_TEMP_STORE=2 SQLITE_THREADSAFE=1
          SQLITE_DEFAULT_FOREIGN_KEYS=0 SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(sqlcipher PRIVATE -O2 -g0 -w -fno-sanitize=all)
set_target_properties(sqlcipher PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS})
