#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(__arm__) && !defined(__aarch64__)
#include <sys/auxv.h>
#endif

#include "predict/adaptive_filter.h"
#include "predict/kernels/cpu_features.h"
#include "predict/kernels/filter_kernels.h"
#include "test_sequences.h"

namespace noxa_ape {
namespace {

const char* tier_name(KernelTier tier) { return kernel_tier_name(tier); }

// The tiers above scalar that this processor runs. The AVX-512 tiers are
// only checked where the processor has them; elsewhere their kernels are
// never called, which each test run says once.
std::vector<KernelTier> fast_tiers() {
    std::vector<KernelTier> tiers;
    for (KernelTier tier : kKernelTiers) {
        if (tier != KernelTier::scalar && kernel_tier_available(tier)) tiers.push_back(tier);
    }
    return tiers;
}

// The tables the kernel tests check against scalar: those of the tiers above
// scalar, and the 512-bit tier as a processor without VNNI gets it (its own
// translation unit, with multiply-adds and additions for vpdpwssd), where
// this processor can run it.
struct TableUnderTest {
    std::string name;
    const FilterKernels* kernels;
};

std::vector<TableUnderTest> fast_tables() {
    std::vector<TableUnderTest> tables;
    for (KernelTier tier : fast_tiers()) tables.push_back({tier_name(tier), &kernels_for(tier)});
    static const KernelTableSet without_vnni = [] {
        CpuFeatures cpu = cpu_features();
        cpu.avx512vnni = false;
        return kernel_tables_for(cpu);
    }();
    const FilterKernels& zmm = without_vnni.by_tier[static_cast<int>(KernelTier::avx512zmm)];
    if (zmm.tier == KernelTier::avx512zmm && cpu_features().avx512vnni) {
        tables.push_back({"avx512zmm without VNNI", &zmm});
    }
    return tables;
}

TEST(FilterKernels, Avx512TiersRunOnlyWhereTheProcessorHasThem) {
    for (KernelTier tier : {KernelTier::avx512bw, KernelTier::avx512vnni, KernelTier::avx512zmm}) {
        if (!kernel_tier_available(tier)) {
            // The table falls back to the best tier below, so callers that
            // ask for it still get working kernels.
            EXPECT_LT(static_cast<int>(kernels_for(tier).tier), static_cast<int>(tier));
            std::printf(
                "%s: not available on this processor (or its system does not save the ZMM state), "
                "so its kernels are not checked here\n",
                tier_name(tier));
        }
    }
    if (!kernel_tier_available(KernelTier::avx512bw)) GTEST_SKIP() << "no AVX-512 BW on this processor";
    EXPECT_EQ(kernels_for(KernelTier::avx512bw).tier, KernelTier::avx512bw);
}

TEST(FilterKernels, TableForEveryTierIsCallable) {
    EXPECT_TRUE(kernel_tier_available(KernelTier::scalar));
    EXPECT_EQ(kernels_for(KernelTier::scalar).tier, KernelTier::scalar);
    for (KernelTier tier : kKernelTiers) {
        const FilterKernels& table = kernels_for(tier);
        ASSERT_NE(table.dot_adapt, nullptr);
        ASSERT_NE(table.stage_step, nullptr);
        EXPECT_LE(static_cast<int>(table.tier), static_cast<int>(tier));
        EXPECT_EQ(table.tier == tier, kernel_tier_available(tier)) << tier_name(tier);
    }
    EXPECT_EQ(active_kernels().tier, best_kernel_tier());
    EXPECT_TRUE(kernel_tier_available(best_kernel_tier()));
#if defined(__x86_64__)
    EXPECT_TRUE(kernel_tier_available(KernelTier::sse2));  // baseline of the target
#endif
#if defined(__aarch64__)
    EXPECT_TRUE(kernel_tier_available(KernelTier::neon));  // part of every 64-bit ARM
#endif
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_FALSE(kernel_tier_available(KernelTier::neon));
    EXPECT_EQ(kernels_for(KernelTier::neon).tier, KernelTier::scalar);
#else
    for (KernelTier x86 : {KernelTier::sse2, KernelTier::avx2}) {
        EXPECT_FALSE(kernel_tier_available(x86)) << tier_name(x86);
        EXPECT_EQ(kernels_for(x86).tier, KernelTier::scalar) << tier_name(x86);
    }
#endif
    std::printf("best kernel tier: %s\n", tier_name(best_kernel_tier()));
}

// Detection runs once; threads asking at the same time all get the same table.
TEST(FilterKernels, ConcurrentLookupsAgree) {
    std::vector<const FilterKernels*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &active_kernels(); });
    }
    for (std::thread& t : threads) t.join();
    for (const FilterKernels* table : seen) EXPECT_EQ(table, &active_kernels());
}

TEST(FilterKernels, TiersAreNamed) {
    for (KernelTier tier : kKernelTiers) {
        KernelTier found = KernelTier::scalar;
        ASSERT_TRUE(kernel_tier_from_name(kernel_tier_name(tier), &found)) << kernel_tier_name(tier);
        EXPECT_EQ(found, tier);
    }
    EXPECT_STREQ(kernel_tier_name(KernelTier::neon), "neon");
    KernelTier untouched = KernelTier::avx2;
    for (const char* name : {"", "NEON", "avx", "sse2 ", "?"}) {
        EXPECT_FALSE(kernel_tier_from_name(name, &untouched)) << name;
    }
    EXPECT_FALSE(kernel_tier_from_name(nullptr, &untouched));
    EXPECT_EQ(untouched, KernelTier::avx2);
    EXPECT_STREQ(kernel_tier_name(static_cast<KernelTier>(99)), "?");
    EXPECT_EQ(kernels_for(static_cast<KernelTier>(99)).tier, KernelTier::scalar);
    EXPECT_FALSE(kernel_tier_available(static_cast<KernelTier>(-1)));
}

// The table this process uses is the one its processor's features give.
TEST(FilterKernels, ProcessTableFollowsTheDetectedFeatures) {
    const KernelTableSet tables = kernel_tables_for(cpu_features());
    EXPECT_EQ(tables.best, best_kernel_tier());
    for (KernelTier tier : kKernelTiers) {
        const int index = static_cast<int>(tier);
        EXPECT_EQ(tables.by_tier[index].tier, kernels_for(tier).tier) << tier_name(tier);
        EXPECT_EQ(tables.by_tier[index].dot_adapt, kernels_for(tier).dot_adapt) << tier_name(tier);
    }
}

// A processor without any of the features gets the portable kernel in every
// slot, whatever this build contains: on 32-bit ARM that is a core whose
// capability bits lack NEON, on i686 one whose cpuid lacks SSE2.
TEST(FilterKernels, NoFeaturesMeansScalarEverywhere) {
    const DotAdaptFn scalar = kernels_for(KernelTier::scalar).dot_adapt;
    for (const CpuFeatures& cpu :
         {CpuFeatures{}, cpu_features_from_arm_hwcap(0), cpu_features_from_arm_hwcap(~kArmHwcapNeon)}) {
        const KernelTableSet tables = kernel_tables_for(cpu);
        EXPECT_EQ(tables.best, KernelTier::scalar);
        for (KernelTier tier : kKernelTiers) {
            const FilterKernels& table = tables.by_tier[static_cast<int>(tier)];
            EXPECT_EQ(table.tier, KernelTier::scalar) << tier_name(tier);
            EXPECT_EQ(table.dot_adapt, scalar) << tier_name(tier);
        }
    }
}

// The NEON capability bit alone turns on NEON, and only where the build has
// that tier; it never turns on an x86 tier.
TEST(FilterKernels, NeonCapabilityBitSelectsNeon) {
    EXPECT_TRUE(cpu_features_from_arm_hwcap(kArmHwcapNeon).neon);
    EXPECT_FALSE(cpu_features_from_arm_hwcap(kArmHwcapNeon - 1).neon);
    const KernelTableSet tables = kernel_tables_for(cpu_features_from_arm_hwcap(kArmHwcapNeon | 0xffu));
#if defined(__aarch64__) || defined(__arm__)
    EXPECT_EQ(tables.best, KernelTier::neon);
    EXPECT_EQ(tables.by_tier[static_cast<int>(KernelTier::neon)].tier, KernelTier::neon);
    EXPECT_NE(tables.by_tier[static_cast<int>(KernelTier::neon)].dot_adapt, kernels_for(KernelTier::scalar).dot_adapt);
#else
    EXPECT_EQ(tables.best, KernelTier::scalar);
#endif
    EXPECT_EQ(tables.by_tier[static_cast<int>(KernelTier::sse2)].tier, KernelTier::scalar);
    EXPECT_EQ(tables.by_tier[static_cast<int>(KernelTier::avx2)].tier, KernelTier::scalar);
}

#if defined(__arm__) && !defined(__aarch64__)
// On 32-bit ARM the choice is the kernel's: NEON exactly when AT_HWCAP says so.
TEST(FilterKernels, ArmChoiceFollowsHwcap) {
    const bool neon = (getauxval(AT_HWCAP) & kArmHwcapNeon) != 0;
    EXPECT_EQ(cpu_features().neon, neon);
    EXPECT_EQ(best_kernel_tier(), neon ? KernelTier::neon : KernelTier::scalar);
    std::printf("AT_HWCAP %s NEON\n", neon ? "has" : "lacks");
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// The features of an x86 processor: the instruction sets as listed, the rest
// (the width of its 512-bit units, its maker, family and model) unknown.
CpuFeatures x86(bool avx2, bool avx512bw, bool avx512vnni, bool full_width = false) {
    CpuFeatures cpu{};
    cpu.sse2 = true;
    cpu.avx2 = avx2;
    cpu.avx512bw = avx512bw;
    cpu.avx512vnni = avx512vnni;
    cpu.avx512_full_width = full_width;
    return cpu;
}

TEST(FilterKernels, X86ChoiceFollowsCpuid) {
    __builtin_cpu_init();
    EXPECT_EQ(cpu_features().sse2, static_cast<bool>(__builtin_cpu_supports("sse2")));
    EXPECT_EQ(kernel_tier_available(KernelTier::sse2), cpu_features().sse2);
    // x86 features alone never select an ARM tier.
    EXPECT_EQ(kernel_tables_for(x86(true, true, true)).by_tier[static_cast<int>(KernelTier::neon)].tier,
              KernelTier::scalar);
    // The maker, family and model are those libgcc finds, and the width of
    // the 512-bit units follows from them.
    const CpuFeatures& cpu = cpu_features();
    EXPECT_EQ(cpu.vendor == CpuVendor::intel, static_cast<bool>(__builtin_cpu_is("intel")));
    EXPECT_EQ(cpu.vendor == CpuVendor::amd, static_cast<bool>(__builtin_cpu_is("amd")));
    EXPECT_EQ(cpu.avx512_full_width, runs_512_bits_at_full_width(cpu.vendor, cpu.family, cpu.model));
    std::printf("processor: vendor %d, family %d, model %#x, 512-bit units %s\n", static_cast<int>(cpu.vendor),
                cpu.family, static_cast<unsigned>(cpu.model), cpu.avx512_full_width ? "full width" : "split or absent");
}

// The AVX-512 tiers enter the tables of a processor that has them (checked
// without calling them), each needing the one below, with every run of
// their own; the 512-bit tier is in the tables of every processor with
// AVX-512 BW, and the best tier only where the core runs 512-bit work at
// full width.
TEST(FilterKernels, Avx512TiersFollowTheFeatures) {
    const auto slot = [](const KernelTableSet& tables, KernelTier tier) {
        return tables.by_tier[static_cast<int>(tier)];
    };
    const KernelTableSet all = kernel_tables_for(x86(true, true, true));
    EXPECT_EQ(slot(all, KernelTier::avx512bw).tier, KernelTier::avx512bw);
    EXPECT_EQ(slot(all, KernelTier::avx512vnni).tier, KernelTier::avx512vnni);
    EXPECT_EQ(slot(all, KernelTier::avx512zmm).tier, KernelTier::avx512zmm);
    EXPECT_NE(slot(all, KernelTier::avx512vnni).dot_adapt, slot(all, KernelTier::avx512bw).dot_adapt);
    for (KernelTier tier : {KernelTier::avx512bw, KernelTier::avx512vnni}) {
        const FilterKernels& avx2 = slot(all, KernelTier::avx2);
        const FilterKernels& avx512 = slot(all, tier);
        EXPECT_NE(avx512.stage_step, avx2.stage_step) << tier_name(tier);
        EXPECT_NE(avx512.stage_run, avx2.stage_run) << tier_name(tier);
        EXPECT_NE(avx512.stage_run_pair, avx2.stage_run_pair) << tier_name(tier);
        EXPECT_NE(avx512.long_stage_run, avx2.long_stage_run) << tier_name(tier);
        EXPECT_NE(avx512.long_stage_run_pair, avx2.long_stage_run_pair) << tier_name(tier);
    }
    // Split 512-bit units keep the 256-bit tier as the best.
    EXPECT_EQ(all.best, KernelTier::avx512vnni);
    // Full-width units make the 512-bit tier the best, in 64-bit code (32-bit
    // x86 has too few registers for its passes).
#if defined(__x86_64__)
    const KernelTier wide_best = KernelTier::avx512zmm;
#else
    const KernelTier wide_best = KernelTier::avx512vnni;
#endif
    const KernelTableSet full = kernel_tables_for(x86(true, true, true, true));
    EXPECT_EQ(full.best, wide_best);
    // The 512-bit tier has long-stage runs of its own and the 256-bit tier's
    // other kernels, whatever the width of the units.
    const FilterKernels& zmm = slot(full, KernelTier::avx512zmm);
    const FilterKernels& vnni = slot(full, KernelTier::avx512vnni);
    EXPECT_EQ(zmm.long_stage_run, slot(all, KernelTier::avx512zmm).long_stage_run);
    EXPECT_NE(zmm.long_stage_run, vnni.long_stage_run);
    EXPECT_NE(zmm.long_stage_run_pair, vnni.long_stage_run_pair);
    EXPECT_EQ(zmm.dot_adapt, vnni.dot_adapt);
    EXPECT_EQ(zmm.stage_step, vnni.stage_step);
    EXPECT_EQ(zmm.stage_run, vnni.stage_run);
    EXPECT_EQ(zmm.stage_run_pair, vnni.stage_run_pair);
    const KernelTableSet bw_only = kernel_tables_for(x86(true, true, false));
    EXPECT_EQ(slot(bw_only, KernelTier::avx512vnni).tier, KernelTier::avx512bw);
    EXPECT_EQ(bw_only.best, KernelTier::avx512bw);
    // Without VNNI the 512-bit tier is the one compiled without it.
    const KernelTableSet bw_full = kernel_tables_for(x86(true, true, false, true));
    EXPECT_EQ(bw_full.best, wide_best == KernelTier::avx512zmm ? KernelTier::avx512zmm : KernelTier::avx512bw);
    EXPECT_EQ(slot(bw_full, KernelTier::avx512zmm).tier, KernelTier::avx512zmm);
    EXPECT_NE(slot(bw_full, KernelTier::avx512zmm).long_stage_run, zmm.long_stage_run);
    EXPECT_NE(slot(bw_full, KernelTier::avx512zmm).long_stage_run, slot(bw_full, KernelTier::avx512bw).long_stage_run);
    EXPECT_EQ(slot(bw_full, KernelTier::avx512zmm).dot_adapt, slot(bw_full, KernelTier::avx512bw).dot_adapt);
    // Without AVX2 underneath (an inconsistent report) nothing of AVX-512 is used.
    const KernelTableSet no_avx2 = kernel_tables_for(x86(false, true, true, true));
    for (KernelTier tier : {KernelTier::avx512bw, KernelTier::avx512vnni, KernelTier::avx512zmm}) {
        EXPECT_EQ(slot(no_avx2, tier).tier, KernelTier::sse2) << tier_name(tier);
    }
    // Full-width units without AVX-512 (a report that cannot be) change nothing.
    const KernelTableSet none = kernel_tables_for(x86(true, false, false, true));
    EXPECT_EQ(slot(none, KernelTier::avx512zmm).tier, KernelTier::avx2);
    EXPECT_EQ(none.best, KernelTier::avx2);
}
#endif

// cpuid leaf 1's eax as family and model, with the extended fields where the
// base family calls for them.
TEST(CpuIdentity, FamilyAndModelFromCpuid) {
    struct Case {
        uint32_t eax;
        int32_t family, model;
    };
    const Case cases[] = {
        {0x00b00f21, 26, 0x02},  // AMD EPYC 9005 (Zen 5)
        {0x00b40f40, 26, 0x44},  // AMD Ryzen 9000 (Zen 5)
        {0x00a10f11, 25, 0x11},  // AMD EPYC 9004 (Zen 4)
        {0x00800f12, 23, 0x01},  // AMD Zen
        {0x000806f8, 6, 0x8f},   // Intel Sapphire Rapids
        {0x00050654, 6, 0x55},   // Intel Skylake-SP
        {0x000906ea, 6, 0x9e},   // Intel Coffee Lake
        {0x00000f29, 15, 0x02},  // Intel Pentium 4: base family 15, extended 0
        {0x00000673, 6, 0x07},   // Intel Pentium III: no extended model
        {0x00010543, 5, 0x04},   // an extended model beside family 5 is not part of it
    };
    for (const Case& c : cases) {
        int32_t family = -1;
        int32_t model = -1;
        cpu_family_and_model(c.eax, &family, &model);
        EXPECT_EQ(family, c.family) << std::hex << c.eax;
        EXPECT_EQ(model, c.model) << std::hex << c.eax;
    }
}

TEST(CpuIdentity, VendorFromCpuid) {
    // "GenuineIntel", "AuthenticAMD" and "HygonGenuine" in ebx, edx, ecx.
    EXPECT_EQ(cpu_vendor_from_cpuid(0x756e6547, 0x49656e69, 0x6c65746e), CpuVendor::intel);
    EXPECT_EQ(cpu_vendor_from_cpuid(0x68747541, 0x69746e65, 0x444d4163), CpuVendor::amd);
    EXPECT_EQ(cpu_vendor_from_cpuid(0x6f677948, 0x6e65476e, 0x656e6975), CpuVendor::other);
    // The same registers in another order name no one.
    EXPECT_EQ(cpu_vendor_from_cpuid(0x68747541, 0x444d4163, 0x69746e65), CpuVendor::other);
    EXPECT_EQ(cpu_vendor_from_cpuid(0, 0, 0), CpuVendor::other);
}

// The rule that makes the 512-bit tier the default: each maker's families
// and models on either side of it.
TEST(CpuIdentity, FullWidth512BitUnits) {
    struct Case {
        CpuVendor vendor;
        int32_t family, model;
        bool full;
        const char* what;
    };
    const Case cases[] = {
        {CpuVendor::amd, 26, 0x02, true, "EPYC 9005 (Zen 5)"},
        {CpuVendor::amd, 26, 0x11, true, "EPYC 9005 dense (Zen 5c)"},
        {CpuVendor::amd, 26, 0x44, true, "Ryzen 9000 (Zen 5 desktop)"},
        {CpuVendor::amd, 26, 0x70, true, "Ryzen AI Max (Zen 5, Strix Halo)"},
        {CpuVendor::amd, 26, 0x1f, true, "the model below Strix Point"},
        {CpuVendor::amd, 26, 0x20, false, "Strix Point, first model (Zen 5 mobile)"},
        {CpuVendor::amd, 26, 0x24, false, "Ryzen AI 300 (Strix Point)"},
        {CpuVendor::amd, 26, 0x2f, false, "Strix Point, last model"},
        {CpuVendor::amd, 26, 0x30, true, "the model above Strix Point"},
        {CpuVendor::amd, 26, 0x60, false, "Krackan Point (Zen 5 mobile)"},
        {CpuVendor::amd, 26, 0x6f, false, "Krackan Point, last model"},
        {CpuVendor::amd, 27, 0x00, true, "a later family"},
        {CpuVendor::amd, 27, 0x24, true, "a later family, a model Strix Point has in 26"},
        {CpuVendor::amd, 25, 0x11, false, "EPYC 9004 (Zen 4: halves)"},
        {CpuVendor::amd, 25, 0x61, false, "Ryzen 7000 (Zen 4)"},
        {CpuVendor::amd, 23, 0x31, false, "Zen 2"},
        {CpuVendor::intel, 6, 0x55, true, "Skylake-SP, Cascade Lake, Cooper Lake"},
        {CpuVendor::intel, 6, 0x6a, true, "Ice Lake-SP"},
        {CpuVendor::intel, 6, 0x6c, true, "Ice Lake-D"},
        {CpuVendor::intel, 6, 0x8f, true, "Sapphire Rapids"},
        {CpuVendor::intel, 6, 0xcf, true, "Emerald Rapids"},
        {CpuVendor::intel, 6, 0xad, true, "Granite Rapids"},
        {CpuVendor::intel, 6, 0xae, true, "Granite Rapids-D"},
        {CpuVendor::intel, 6, 0x66, false, "Cannon Lake (one 512-bit unit)"},
        {CpuVendor::intel, 6, 0x7e, false, "Ice Lake client"},
        {CpuVendor::intel, 6, 0x8c, false, "Tiger Lake"},
        {CpuVendor::intel, 6, 0xa7, false, "Rocket Lake"},
        {CpuVendor::intel, 6, 0x97, false, "Alder Lake"},
        {CpuVendor::intel, 6, 0x57, false, "Knights Landing (no AVX-512 BW)"},
        {CpuVendor::intel, 15, 0x55, false, "another family, a server model of family 6"},
        {CpuVendor::intel, 26, 0x02, false, "Intel with an AMD family"},
        {CpuVendor::other, 26, 0x02, false, "another maker"},
        {CpuVendor::other, 6, 0x8f, false, "another maker, an Intel server model"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runs_512_bits_at_full_width(c.vendor, c.family, c.model), c.full) << c.what;
    }
}

struct KernelCase {
    std::vector<int16_t> inputs, adapt;
    AlignedArray<int16_t> coefficients;
};

KernelCase make_case(int32_t order, uint32_t seed, bool extremes) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> any(-32768, 32767);
    KernelCase c{std::vector<int16_t>(static_cast<size_t>(order) + 1),
                 std::vector<int16_t>(static_cast<size_t>(order) + 1),
                 allocate_coefficients(static_cast<size_t>(order))};
    for (int32_t j = 0; j <= order; ++j) {
        // −32768 × −32768 pairs make pmaddwd's pair sum overflow.
        c.inputs[static_cast<size_t>(j)] = static_cast<int16_t>(extremes ? (rng() % 4 ? -32768 : any(rng)) : any(rng));
        c.adapt[static_cast<size_t>(j)] = static_cast<int16_t>(extremes ? (rng() % 2 ? -32768 : 32767) : any(rng));
    }
    for (int32_t j = 0; j < order; ++j) {
        c.coefficients[j] = static_cast<int16_t>(extremes ? (rng() % 4 ? -32768 : any(rng)) : any(rng));
    }
    return c;
}

// Every tier against the scalar kernel, at the orders of the adaptive stages
// and of the legacy long FIR (128, 256), for all three directions: the same
// dot product and the same coefficients afterwards. The inputs start at an
// odd address (offset 1) as the sliding histories usually do.
TEST(FilterKernels, EveryTierMatchesScalar) {
    const DotAdaptFn scalar = kernels_for(KernelTier::scalar).dot_adapt;
    for (const TableUnderTest& table : fast_tables()) {
        const DotAdaptFn fast = table.kernels->dot_adapt;
        for (int32_t order : {16, 32, 48, 64, 128, 256, 1280}) {
            for (bool extremes : {false, true}) {
                for (int32_t direction : {-1, 0, 1, -5, 7}) {
                    SCOPED_TRACE(testing::Message() << table.name << " order " << order << " direction " << direction
                                                    << (extremes ? " extremes" : " random"));
                    KernelCase a = make_case(order, static_cast<uint32_t>(order * 7 + direction + 50), extremes);
                    KernelCase b = make_case(order, static_cast<uint32_t>(order * 7 + direction + 50), extremes);
                    const int32_t expected = scalar(a.inputs.data() + 1, a.adapt.data() + 1, a.coefficients.get(),
                                                    order, direction);
                    const int32_t got = fast(b.inputs.data() + 1, b.adapt.data() + 1, b.coefficients.get(), order,
                                             direction);
                    EXPECT_EQ(got, expected);
                    for (int32_t j = 0; j < order; ++j) {
                        ASSERT_EQ(b.coefficients[j], a.coefficients[j]) << "coefficient " << j;
                    }
                }
            }
        }
    }
}

// Orders that no filter uses still stay inside the arrays (the sanitizer
// build checks that) and agree with the scalar kernel.
TEST(FilterKernels, OddOrdersStayExact) {
    const DotAdaptFn scalar = kernels_for(KernelTier::scalar).dot_adapt;
    for (const TableUnderTest& table : fast_tables()) {
        const DotAdaptFn fast = table.kernels->dot_adapt;
        for (int32_t order : {1, 7, 8, 15, 17, 31, 40, 47}) {
            KernelCase a = make_case(order, static_cast<uint32_t>(order), true);
            KernelCase b = make_case(order, static_cast<uint32_t>(order), true);
            EXPECT_EQ(fast(b.inputs.data(), b.adapt.data(), b.coefficients.get(), order, -1),
                      scalar(a.inputs.data(), a.adapt.data(), a.coefficients.get(), order, -1))
                << table.name << " order " << order;
            for (int32_t j = 0; j < order; ++j) ASSERT_EQ(b.coefficients[j], a.coefficients[j]) << order;
        }
        int16_t none = 5;
        EXPECT_EQ(fast(&none, &none, &none, 0, 1), 0);
        EXPECT_EQ(fast(&none, &none, &none, -16, 1), 0);
        EXPECT_EQ(none, 5);
    }
}

TEST(FilterKernels, ScalarArithmetic) {
    struct Case {
        int16_t input, coefficient, adapt;
        int32_t direction;
        int32_t dot;
        int16_t coefficient_after;
    };
    // One tap repeated 16 times: the dot is 16 × the product, modulo 2^32.
    const Case cases[] = {
        {-32768, -32768, 1, 1, static_cast<int32_t>(16u << 30), -32767},  // 2^34 wraps to 0
        {3, -2, 5, -1, -96, -7},
        {100, 7, 9, 0, 11200, 7},
        {1, 32767, 1, 1, 16 * 32767, -32768},  // 16-bit wrap, no saturation
        {1, -32768, 1, -1, -16 * 32768, 32767},
    };
    for (KernelTier tier : kKernelTiers) {
        const FilterKernels& table = kernels_for(tier);
        for (const Case& c : cases) {
            std::vector<int16_t> inputs(16, c.input), adapt(16, c.adapt);
            AlignedArray<int16_t> coefficients = allocate_coefficients(16);
            for (int j = 0; j < 16; ++j) coefficients[j] = c.coefficient;
            EXPECT_EQ(table.dot_adapt(inputs.data(), adapt.data(), coefficients.get(), 16, c.direction), c.dot)
                << tier_name(table.tier);
            for (int j = 0; j < 16; ++j) ASSERT_EQ(coefficients[j], c.coefficient_after) << tier_name(table.tier);
        }
    }
}

// The whole state of two filters: coefficients, both histories, running average.
void expect_same_state(const AdaptiveFilter& fast, const AdaptiveFilter& reference) {
    const int32_t order = reference.order();
    for (int32_t j = 0; j < order; ++j) {
        ASSERT_EQ(fast.coefficients()[j], reference.coefficients()[j]) << "coefficient " << j;
        ASSERT_EQ(fast.recent_inputs()[j], reference.recent_inputs()[j]) << "input " << j;
        ASSERT_EQ(fast.recent_steps()[j], reference.recent_steps()[j]) << "step " << j;
    }
    EXPECT_EQ(fast.running_average(), reference.running_average());
}

// Whole filters on each tier against the scalar filter: outputs, coefficients,
// histories and running average after long loud and extreme sequences, for
// both step rules (3950: by sign, 3990: by magnitude). The tiers' stage
// kernels write the newest taps back as whole registers, so the sequences
// run through several rolls of the histories, and a flush halfway must
// leave nothing behind either.
TEST(FilterKernels, FiltersOnEveryTierMatchScalar) {
    using noxa_ape_test::Sequence;
    for (const TableUnderTest& table : fast_tables()) {
        for (int32_t version : {3950, 3990}) {
            for (int32_t order : {16, 32, 48, 64, 256, 1280}) {
                for (Sequence kind : {Sequence::Random16, Sequence::Extreme, Sequence::Wide}) {
                    SCOPED_TRACE(testing::Message() << table.name << " version " << version << " order " << order << " "
                                                    << noxa_ape_test::sequence_name(kind));
                    AdaptiveFilter reference(order, 13, version, KernelTier::scalar);
                    AdaptiveFilter fast(order, 13, version, *table.kernels);
                    ASSERT_EQ(fast.kernel_tier(), table.kernels->tier);
                    ASSERT_EQ(fast.window(), reference.window());
                    reference.flush();
                    fast.flush();
                    const std::vector<int32_t> values = noxa_ape_test::make_sequence(
                        kind, 2400, static_cast<uint32_t>(order + version));
                    for (size_t n = 0; n < values.size(); ++n) {
                        if (n == 1700) {
                            expect_same_state(fast, reference);
                            fast.flush();
                            reference.flush();
                        }
                        ASSERT_EQ(fast.decompress(values[n]), reference.decompress(values[n])) << "sample " << n;
                    }
                    expect_same_state(fast, reference);
                }
            }
        }
    }
}

// Runs and interleaved pair runs of the long stages, whose tiers serve
// several samples per pass over the older taps, against the scalar filter
// sample by sample: outputs after every run, and the whole state of both
// stages at the end, for both step rules. The run lengths put block starts
// at every offset from the rolls (which cut blocks), and runs of one, two
// and three samples between blocks.
TEST(FilterKernels, LongStageRunsOnEveryTierMatchScalar) {
    using noxa_ape_test::Sequence;
    const int32_t run_lengths[] = {4, 256, 1, 3, 252, 513, 7, 64, 2, 1000};
    for (const TableUnderTest& table : fast_tables()) {
        for (int32_t version : {3950, 3990}) {
            for (int32_t order : {144, 256, 1280}) {
                for (Sequence kind : {Sequence::Random16, Sequence::Extreme, Sequence::Wide}) {
                    SCOPED_TRACE(testing::Message() << table.name << " version " << version << " order " << order << " "
                                                    << noxa_ape_test::sequence_name(kind));
                    AdaptiveFilter reference(order, 15, version, KernelTier::scalar);
                    AdaptiveFilter other_reference(order, 15, version, KernelTier::scalar);
                    AdaptiveFilter run(order, 15, version, *table.kernels);
                    AdaptiveFilter first(order, 15, version, *table.kernels);
                    AdaptiveFilter second(order, 15, version, *table.kernels);
                    const std::vector<int32_t> values = noxa_ape_test::make_sequence(
                        kind, 3000, static_cast<uint32_t>(order + version));
                    const std::vector<int32_t> other_values = noxa_ape_test::make_sequence(
                        kind, values.size(), static_cast<uint32_t>(order + version + 1));
                    std::vector<int32_t> expected(values.size());
                    std::vector<int32_t> other_expected(values.size());
                    for (size_t n = 0; n < values.size(); ++n) {
                        expected[n] = reference.decompress(values[n]);
                        other_expected[n] = other_reference.decompress(other_values[n]);
                    }
                    std::vector<int32_t> by_run = values;
                    std::vector<int32_t> paired = values;
                    std::vector<int32_t> other_paired = other_values;
                    size_t at = 0;
                    for (size_t r = 0; at < values.size(); ++r) {
                        const size_t n = std::min<size_t>(
                            static_cast<size_t>(run_lengths[r % (sizeof(run_lengths) / sizeof(run_lengths[0]))]),
                            values.size() - at);
                        run.decompress_run(by_run.data() + at, static_cast<int32_t>(n));
                        first.decompress_run_pair(second, paired.data() + at, other_paired.data() + at,
                                                  static_cast<int32_t>(n));
                        at += n;
                    }
                    ASSERT_EQ(by_run, expected);
                    ASSERT_EQ(paired, expected);
                    ASSERT_EQ(other_paired, other_expected);
                    expect_same_state(run, reference);
                    expect_same_state(first, reference);
                    expect_same_state(second, other_reference);
                }
            }
        }
    }
}

TEST(AlignedAllocation, AlignsAndRejectsBadRequests) {
    for (size_t alignment : {size_t{16}, size_t{32}, size_t{64}}) {
        void* p = aligned_allocate(6, alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
        aligned_free(p);
    }
    EXPECT_EQ(aligned_allocate(0, 16), nullptr);
    EXPECT_EQ(aligned_allocate(16, 24), nullptr);
    EXPECT_EQ(aligned_allocate(SIZE_MAX - 8, 32), nullptr);
    aligned_free(nullptr);

    AlignedArray<int16_t> coefficients = allocate_coefficients(1280);
    ASSERT_TRUE(coefficients);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(coefficients.get()) % kCoefficientAlignment, 0u);
    for (int j = 0; j < 1280; ++j) ASSERT_EQ(coefficients[j], 0);
    EXPECT_FALSE(allocate_coefficients(0));
}

}  // namespace
}  // namespace noxa_ape
