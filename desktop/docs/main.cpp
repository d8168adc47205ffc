// pelquinctl_docs OUTDIR: writes pelquinctl's manual pages (OUTDIR/man1/pelquinctl.1 and
// one pelquinctl-VERB.1 a verb) and its bash completion (OUTDIR/completions/pelquinctl)
// from the verbs table, at build time, so that --help, the manual and the completion
// never disagree.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "desktop/ctl/tool.h"
#include "desktop/docs/completion.h"
#include "desktop/docs/doc_file.h"
#include "desktop/docs/man_pages.h"

namespace {

namespace fs = std::filesystem;
using ctl::Verb;
using namespace docs;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pelquinctl_docs OUTDIR\n");
    return 2;
  }
  try {
    fs::path dir(argv[1]);
    fs::create_directories(dir / "man1");
    fs::create_directories(dir / "completions");
    writeFile(dir / "man1/pelquinctl.1", programPage);
    for (const Verb& verb : ctl::verbs())
      writeFile(dir / "man1" / (pageName(verb) + ".1"), [&verb](std::ostream& out) { verbPage(out, verb); });
    writeFile(dir / "completions/pelquinctl",
              [](std::ostream& out) { completion(out, "pelquinctl", ctl::verbs()); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelquinctl_docs: %s\n", e.what());
    return 1;
  }
  return 0;
}
