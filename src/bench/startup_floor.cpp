// The floor of the desktop window's start-up and memory: what SDL2, an OpenGL 3
// context and Dear ImGui cost on their own. The same window size, GL version,
// swap interval and 500 ms redraw wait as the desktop program, Dear ImGui's
// built-in font and one line of text; nothing of the project.
//
// Closes on the window's close button, SIGTERM or SIGINT (SDL turns both into
// a quit event). With J4_FLOOR_TRACE set it writes the milliseconds of each
// step to the first frame on the screen to the standard error stream, named
// as in the desktop program's start-up trace.

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

// "startup <step> <ms> ms (at <total> ms)", as the desktop's trace words it.
void trace_step(const char* step) {
  static const bool enabled = std::getenv("J4_FLOOR_TRACE") != nullptr;
  static const Clock::time_point start = Clock::now();
  static Clock::time_point last = start;
  if (!enabled) return;
  const auto now = Clock::now();
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  std::fprintf(stderr, "startup %s %.1f ms (at %.1f ms)\n", step, ms(now - last), ms(now - start));
  last = now;
}

}  // namespace

int main(int, char**) {
  trace_step("main");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  trace_step("sdl_video");
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* window =
      SDL_CreateWindow("j4 start-up floor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 980,
                       700, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window == nullptr) {
    std::fprintf(stderr, "window: %s\n", SDL_GetError());
    return 1;
  }
  trace_step("window");
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (context == nullptr) {
    std::fprintf(stderr, "OpenGL context: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_MakeCurrent(window, context);
  SDL_GL_SetSwapInterval(1);
  trace_step("gl_context");

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplSDL2_InitForOpenGL(window, context);
  ImGui_ImplOpenGL3_Init("#version 130");
  trace_step("imgui_backends");

  bool quit = false;
  bool first_frame = true;
  while (!quit) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, 500) == 1) {
      do {
        ImGui_ImplSDL2_ProcessEvent(&event);
        if (event.type == SDL_QUIT) quit = true;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
          quit = true;
        }
      } while (SDL_PollEvent(&event) == 1);
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("floor", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted("The start-up floor of the desktop window.");
    ImGui::End();
    if (first_frame) trace_step("first_frame_logic");
    ImGui::Render();
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 180 / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
    if (first_frame) trace_step("first_frame_shown");
    first_frame = false;
  }

  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
