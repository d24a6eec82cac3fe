# SPDX-License-Identifier: GPL-3.0-or-later
# The warnings our own code is built with, for each compiler; never passed on to what links it.
function(quillet_warnings target)
    target_compile_options(${target} PRIVATE
        $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wall -Wextra>
        $<$<CXX_COMPILER_ID:MSVC>:/W4>)
endfunction()
