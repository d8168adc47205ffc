// pelquin_bridge_docs OUTDIR: writes pelquin-bridge's manual page
// (OUTDIR/man1/pelquin-bridge.1) and its bash completion
// (OUTDIR/completions/pelquin-bridge) from its sources table, at build time, so that
// --help, the manual and the completion never disagree.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "desktop/docs/bridge_page.h"
#include "desktop/docs/completion.h"
#include "desktop/docs/doc_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pelquin_bridge_docs OUTDIR\n");
    return 2;
  }
  try {
    std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir / "man1");
    std::filesystem::create_directories(dir / "completions");
    docs::writeFile(dir / "man1/pelquin-bridge.1", docs::bridgePage);
    const auto sources = docs::bridgeVerbs();
    docs::writeFile(dir / "completions/pelquin-bridge",
                    [&sources](std::ostream& out) { docs::completion(out, "pelquin-bridge", sources); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelquin_bridge_docs: %s\n", e.what());
    return 1;
  }
  return 0;
}
