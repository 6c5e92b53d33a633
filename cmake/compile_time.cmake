# Compile time. Almost all of a translation unit's front-end time here goes on
# the same headers (the standard library, nlohmann/json, GoogleTest, Qt): a
# library source preprocesses to some 140,000 lines, a screen's to 190,000.
# Two things cut it, both on by default (QV_FAST_COMPILE):
#   - precompiled headers: one per group of targets that compile with the
#     same flags, built by the group's first target and reused by the rest;
#   - unity builds: the sources of a target compiled a few at a time in one
#     translation unit, so the headers and the template instantiations they
#     share are compiled once per batch.
# A source that cannot share a translation unit with its neighbours (it
# defines a name that another file of its target also defines in an anonymous
# namespace, say) is listed in qv_compile_alone and compiled on its own.
option(QV_FAST_COMPILE "Precompiled headers and unity builds" ON)
set(QV_UNITY_BATCH 8 CACHE STRING "Sources per translation unit of a unity build")

# The sources compiled alone, as paths under src/.
set(qv_compile_alone
  app/payment_xvfb_test.cpp
  app/report_xvfb_test.cpp
  core/voucher_test.cpp
  engine/lock_test.cpp
  engine/report_flows.cpp
  engine/report_flows_test.cpp
  engine/report_outstanding_test.cpp
  engine/report_request_test.cpp
  engine/report_stock_test.cpp
  print/report_layout.cpp
  server/routes.cpp
  server/screen_test.cpp
  server/token.cpp
  storage/journal/period_reads_test.cpp
  storage/reads/return_reads_test.cpp
  storage/schema/schema_test.cpp
  storage/store_groups.cpp
  storage/store_reports_test.cpp
  storage/store_test.cpp
  ui/items/alteration_keys_test.cpp
  ui/workspace/lists_open.cpp
  ui/workspace/masters_open.cpp
  ui/workspace/report_commands.cpp)
get_filename_component(qv_src_dir "${CMAKE_CURRENT_LIST_DIR}/../src" ABSOLUTE)
list(TRANSFORM qv_compile_alone PREPEND "${qv_src_dir}/")

# The headers most translation units include, by group.
set(qv_pch_std
  <algorithm> <array> <charconv> <chrono> <compare> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <expected> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex> <optional> <regex>
  <set> <span> <sstream> <string> <string_view> <system_error> <thread> <type_traits>
  <unordered_map> <unordered_set> <utility> <variant> <vector> <nlohmann/json.hpp>)
set(qv_pch_lib ${qv_pch_std})
set(qv_pch_test ${qv_pch_std} <gtest/gtest.h>)
set(qv_pch_qt_lib ${qv_pch_std}
  <QApplication> <QHBoxLayout> <QKeyEvent> <QLabel> <QMetaObject> <QObject> <QPointer> <QString>
  <QTableView> <QVBoxLayout> <QVariant> <QWidget>)
set(qv_pch_qt_test ${qv_pch_qt_lib} <gtest/gtest.h>)
# The desktop program's tests take no Qt Test (whose definitions a header built
# for ui_tests would need).
set(qv_pch_app_test ${qv_pch_qt_test})

# qv_fast_compile(<target> <group>): <target> takes the precompiled headers of
# <group> (qv_pch_<group>) and is built as a unity build. Every target of one
# group must compile with the same flags: the first builds the header, the
# others reuse it.
function(qv_fast_compile target group)
  if(NOT QV_FAST_COMPILE)
    return()
  endif()
  # The ThreadSanitizer build's two test binaries of a few sources each
  # (qv_thread_tests): each with precompiled headers of its own, as their
  # compile definitions differ, and their sources compiled one by one, as
  # sources that never share a unit elsewhere would share one here.
  if(QV_SANITIZE_THREAD AND group MATCHES "test$")
    target_precompile_headers(${target} PRIVATE ${qv_pch_${group}})
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QV_UNITY_BATCH})
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE)
    if(path IN_LIST qv_compile_alone)
      set_source_files_properties("${source}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  get_property(first GLOBAL PROPERTY qv_pch_first_${group})
  if(first)
    target_precompile_headers(${target} REUSE_FROM ${first})
  else()
    target_precompile_headers(${target} PRIVATE ${qv_pch_${group}})
    set_property(GLOBAL PROPERTY qv_pch_first_${group} ${target})
  endif()
endfunction()

