# The processor the build is FOR (CMAKE_SYSTEM_PROCESSOR, which a toolchain
# file sets when cross-compiling), never the machine running the compiler.
# NOXA_TARGET_ARCH becomes one of x86_64, x86, aarch64 or arm; the names cover
# Linux (uname -m), Debian's cross toolchains, the Android NDK (aarch64,
# armv7-a, i686, x86_64) and other common spellings.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" noxa_processor)
if(noxa_processor MATCHES "^(x86_64|amd64|x64)$")
  set(NOXA_TARGET_ARCH x86_64)
elseif(noxa_processor MATCHES "^(i[3-6]86|x86)$")
  set(NOXA_TARGET_ARCH x86)
elseif(noxa_processor MATCHES "^(aarch64|arm64|armv8.*64)$")
  set(NOXA_TARGET_ARCH aarch64)
elseif(noxa_processor MATCHES "^arm")
  set(NOXA_TARGET_ARCH arm)
else()
  set(NOXA_TARGET_ARCH other)
endif()
# A 32-bit x86_64 build (-m32 without a toolchain file) still reports x86_64.
if(NOXA_TARGET_ARCH STREQUAL "x86_64" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(NOXA_TARGET_ARCH x86)
endif()
if(NOXA_TARGET_ARCH STREQUAL "aarch64" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(NOXA_TARGET_ARCH arm)
endif()
message(STATUS "noxa-ape: target processor ${CMAKE_SYSTEM_PROCESSOR} (${NOXA_TARGET_ARCH})")

# 32-bit glibc targets: 64-bit file offsets, so that files beyond 2 GiB open
# and seek there too. Not on Android, whose C library offers fseeko with them
# only from API level 24; its 32-bit ABIs keep a 32-bit off_t, and FileSource
# refuses a seek that does not fit.
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT ANDROID)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()

# Compiler flags for a kernel file, chosen by the instruction set its name
# ends in. Only that file gets them: the rest of the code stays portable, and
# the kernel table picks a tier at run time from what the processor offers.
function(noxa_kernel_source_flags)
  foreach(source ${ARGN})
    if(source MATCHES "_sse2\\.cpp$")
      # x86-64 has SSE2 in its baseline; i686 does not, so only this file may use it.
      set(flags -msse2)
    elseif(source MATCHES "_avx2\\.cpp$")
      set(flags -mavx2)
    elseif(source MATCHES "_avx512bw\\.cpp$")
      # Every processor with AVX-512 BW has VL (the 256-bit forms of its
      # instructions) as well; the tier asks for both.
      set(flags -mavx512f -mavx512bw -mavx512vl)
    elseif(source MATCHES "_avx512vnni\\.cpp$")
      set(flags -mavx512f -mavx512bw -mavx512vl -mavx512vnni)
    elseif(source MATCHES "_neon\\.cpp$")
      if(NOXA_TARGET_ARCH STREQUAL "arm")
        set(flags -mfpu=neon)
      else()
        set(flags "")  # NEON is part of every aarch64 processor
      endif()
    else()
      message(FATAL_ERROR "noxa-ape: ${source} names no instruction set")
    endif()
    if(flags)
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS ${flags})
    endif()
  endforeach()
endfunction()
