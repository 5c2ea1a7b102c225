# Puts cmake/compat ahead of the system headers for compilers whose <source_location> is empty
# (clang 14 with libstdc++ 12), so the logger keeps every caller's file and line there too.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-std=c++20")
check_cxx_source_compiles([[
#include <source_location>
int main() { return static_cast<int>(std::source_location::current().line()) == 0; }
]] SSP_HAVE_SOURCE_LOCATION)
unset(CMAKE_REQUIRED_FLAGS)

function(ssp_source_location_fallback target)
  if(NOT SSP_HAVE_SOURCE_LOCATION)
    target_include_directories(${target} BEFORE PUBLIC ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/compat)
  endif()
endfunction()
