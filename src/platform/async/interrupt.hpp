#pragma once

#include <filesystem>
#include <poll.h>
#include <span>
#include <termios.h>

// SIGINT, SIGTERM and SIGHUP as an event that every wait of the process watches: the event loop
// and the blocking waits (child processes, key presses). On the event the process cleans up what
// it left in flight and then ends as the signal would have ended it.
namespace bramix::async::interrupt {

// Installs the handlers: each signal makes a pipe readable, and it stays so. A signal that was
// ignored when the process started stays ignored. Once per process; later calls do nothing.
void install();

// The read end of the event pipe, readable once a signal came; -1 until `install`.
int event_fd();

// When a signal came: kills the process group of every registered child, restores every
// registered terminal mode, removes every registered staged file, then ends the process by that
// signal (its default action). Returns at once when no signal came.
void check();

// poll(2) on `fds` that also watches the event: when a signal comes, `check` ends the process
// instead of returning.
int poll(std::span<pollfd> fds, int timeout_ms);

// The registries `check` cleans up, each usable from any thread.
// A child that leads its own process group, from its start until it is reaped.
void add_child(int pid);
void remove_child(int pid);
// A temporary file from its creation until it is renamed into place or removed.
void add_staged(const std::filesystem::path& path);
void remove_staged(const std::filesystem::path& path);
// The mode a terminal had before it was changed, until it is put back; the latest first.
void push_terminal_mode(int fd, const termios& saved);
void pop_terminal_mode(int fd);

} // namespace bramix::async::interrupt
