#pragma once
// The namespace of the x86 stage templates (x86_lanes_*.h, x86_carried_taps.h,
// x86_long_stage.h, x86_stage_kernels.h), named after the instruction set the
// including translation unit is compiled for. Each tier's file instantiates
// the same templates with its own flags; in namespaces of their own, the
// linker can never merge the AVX-512 copy of a function into the AVX2 tier,
// or the AVX2 one into code that runs without AVX2. Translation units
// compiled alike share a namespace, and their copies are interchangeable.
#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VL__) && defined(__AVX512VNNI__)
#define NOXA_APE_X86_TIER x86_avx512vnni
#elif defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VL__)
#define NOXA_APE_X86_TIER x86_avx512bw
#elif defined(__AVX2__)
#define NOXA_APE_X86_TIER x86_avx2
#else
#error "the x86 stage templates need AVX2 or more"
#endif
