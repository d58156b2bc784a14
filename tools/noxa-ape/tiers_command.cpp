// noxa-ape tiers [--default]: the filter kernel tiers this processor runs,
// so that scripts comparing tiers can name them and say which one a plain
// decode takes.
#include <string>
#include <vector>

#include "command.h"
#include "console.h"
#include "predict/kernels/filter_kernels.h"

namespace noxa_tool {
namespace {

constexpr const char* kUsage = "tiers [--default]";

// Arguments are all checked before anything goes to standard output, so an unknown one yields only
// the error and usage. Repeating --default changes nothing.
int run_tiers(const std::vector<std::string>& arguments) {
    bool only_default = false;
    for (const std::string& argument : arguments) {
        if (argument != "--default") {
            print_err("noxa-ape tiers: unknown argument '" + argument + "'\n");
            return usage_error(kUsage);
        }
        only_default = true;
    }
    const noxa_ape::KernelTier best = noxa_ape::best_kernel_tier();
    // The bare name without the " default" mark, so a script can use the line as it is.
    if (only_default) {
        print_out(std::string(noxa_ape::kernel_tier_name(best)) + "\n");
        return 0;
    }
    std::string text;
    for (const noxa_ape::KernelTier tier : noxa_ape::kKernelTiers) {
        // Tiers the processor cannot run are left out rather than marked, so each line printed
        // names a usable tier.
        if (!noxa_ape::kernel_tier_available(tier)) continue;
        text += noxa_ape::kernel_tier_name(tier);
        // The mark follows the name after a space, so the first word of a line is the tier name in
        // either case.
        text += tier == best ? " default\n" : "\n";
    }
    print_out(text);
    return 0;
}

constexpr const char* kDetails =
    "  Lists the filter kernel tiers this processor can run, lowest first, one per line; the\n"
    "  one that the add-on and a plain verify or decode take is marked \"default\". Each name\n"
    "  is one that verify --tier accepts.\n"
    "  --default  only the default tier's name\n";

const CommandRegistration registration("tiers", kUsage, kDetails, run_tiers);

}  // namespace
}  // namespace noxa_tool
