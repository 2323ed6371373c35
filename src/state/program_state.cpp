#include "state/program_state.h"

namespace quillock::app {

ProgramState& State() {
  static ProgramState state;
  return state;
}

void InitProgramState() {
  ProgramState& s = State();
  s.level = 1;
  for (auto& item : s.mainMenu) item.text.clear();
  static constexpr const char* kTexts[6] = {"Encryption Level", "Encrypt a File", "Decrypt a File",
                                            "Select Files",     "Help",           "Quit"};
  for (int i = 0; i < 6; ++i) {
    s.mainMenu[i].text = kTexts[i];
    s.mainMenu[i].column = 7;
    s.mainMenu[i].row = static_cast<int16_t>(10 + i);
  }
  s.signature = "Quillock";
}

}  // namespace quillock::app
