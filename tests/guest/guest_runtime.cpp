/*
 * Compiles each module that a game's modulos.tsv lists, using the program's runtime names, reads
 * its description and builds its relocated image, and caches the result per game folder for the
 * rest of the process. runtime_game is the entry point: on its first request for a folder it calls
 * compile_game. The descriptions' name and path point into a static deque of strings, and the
 * libtcc states are held by a static States until exit. place_runtime_game then copies the images
 * to their bases, and runtime_module finds a description by name.
 */
#include "guest_runtime.h"

#include <libtcc.h>

#include <deque>
#include <map>
#include <sstream>
#include <stdexcept>

#include "guest_harness.h"
#include "runtime/guest_memory.h"

namespace {

// The compiled code stays in use until the process ends; the states are freed then.
struct States {
  std::vector<TCCState*> all;
  ~States() {
    for (TCCState* s : all) tcc_delete(s);
  }
};

RuntimeGame compile_game(const std::string& game) {
  // A deque keeps references to its existing elements valid across emplace_back, so the c_str()
  // pointers stored in desc.name and desc.path stay valid as more lines are read.
  static std::deque<std::string> texts;  // names and paths the descriptions point at
  static States states;
  RuntimeGame out;
  std::istringstream list(read_text(game + "/prog/gen/modulos.tsv"));
  for (std::string line; std::getline(list, line);) {
    const size_t tab = line.find('\t');
    // Lines without a tab, such as a trailing empty line, are skipped.
    if (tab == std::string::npos) continue;
    const std::string& name = texts.emplace_back(line.substr(0, tab));
    const std::string& path = texts.emplace_back(line.substr(tab + 1));
    std::string err, missing;
    CompileOptions options;
    // Binds the generated code to the real psp_call, psp_hook and swap hook instead of the
    // harness's.
    options.runtime_names = true;
    TCCState* state = compile_c(read_text(game + "/prog/gen/" + name + ".c"), options, &err);
    if (!state) throw std::runtime_error("compile " + name + ": " + err);
    // Stored before read_module can throw, so the state is still freed at exit.
    states.all.push_back(state);
    ModuleDesc desc{};
    if (!read_module(state, name, &desc, &missing)) throw std::runtime_error(name + ": missing " + missing);
    desc.name = name.c_str();
    desc.path = path.c_str();
    std::vector<u8> image = build_image(read_file(game + "/game/PSP_GAME/" + path), desc.base, &err);
    // build_image gives an empty vector on failure, so this one test catches a failed build as
    // well as a size that differs from memsz; err holds a reason only in the first case.
    if (image.size() != desc.memsz) throw std::runtime_error(name + ": image: " + err);
    out.modules.push_back(desc);
    out.images.push_back(std::move(image));
  }
  if (out.modules.empty()) throw std::runtime_error("no modules in " + game);
  return out;
}

}  // namespace

const RuntimeGame& runtime_game(const std::string& game) {
  static std::map<std::string, RuntimeGame> games;
  auto it = games.find(game);
  // If compile_game throws, nothing is stored, so a later call for the same game tries again.
  if (it == games.end()) it = games.emplace(game, compile_game(game)).first;
  return it->second;
}

void place_runtime_game(const RuntimeGame& game) {
  for (size_t i = 0; i < game.modules.size(); ++i)
    guest_write(game.modules[i].base, game.images[i].data(), game.images[i].size());
}

const ModuleDesc& runtime_module(const RuntimeGame& game, const std::string& name) {
  for (const ModuleDesc& m : game.modules)
    if (name == m.name) return m;
  throw std::runtime_error("no module " + name);
}
