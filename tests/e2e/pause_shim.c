// Preloaded into a run the crash tests cut short: the run stops itself
// (SIGSTOP) right after each rename or link that succeeds, which is how it
// puts every file in place. The test looks at the project while the run
// stands still and either lets it go on or kills it there; the kill then
// lands at the moment the test saw, however loaded the machine is.
//
// Only the process whose id PLIVEX_PAUSE_PID names stops, never a program
// it starts. Built without the sanitizers: it runs inside the sanitized
// program, whose runtime then need not come first.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void PauseIfWatched(int result) {
  if (result != 0) return;
  const char* watched = getenv("PLIVEX_PAUSE_PID");
  if (watched == NULL || atol(watched) != (long)getpid()) return;
  raise(SIGSTOP);
}

int rename(const char* from, const char* to) {
  static int (*next)(const char*, const char*);
  if (next == NULL) next = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  const int result = next(from, to);
  PauseIfWatched(result);
  return result;
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static int (*next)(int, const char*, int, const char*);
  if (next == NULL) next = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  const int result = next(from_dir, from, to_dir, to);
  PauseIfWatched(result);
  return result;
}

int link(const char* from, const char* to) {
  static int (*next)(const char*, const char*);
  if (next == NULL) next = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "link");
  const int result = next(from, to);
  PauseIfWatched(result);
  return result;
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  static int (*next)(int, const char*, int, const char*, int);
  if (next == NULL) next = (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
  const int result = next(from_dir, from, to_dir, to, flags);
  PauseIfWatched(result);
  return result;
}
