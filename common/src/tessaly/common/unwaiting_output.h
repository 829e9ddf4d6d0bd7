#pragma once
// An output written without waiting for its reader, whatever the mode of the open file behind
// it: that file belongs also to the shell, to the commands beside and after us, and perhaps to
// our own standard error, so its mode is left alone. A pipe is written through an open file of
// our own on it, made non-blocking; a socket by sends that do not wait; anything else (a
// terminal, a file) as it is.

#include <cstddef>

#include <sys/types.h>
#include <sys/uio.h>

namespace tessaly::common {

struct UnwaitingOutput {
  int fd = -1;          // where to write
  bool own = false;     // an open file of our own on the pipe: the caller closes it
  bool socket = false;  // written by sends that do not wait
  bool pipe = false;    // a pipe, whether or not a file of our own could be opened on it
  // A pipe on which no file of our own could be opened (no /proc): its writes may wait.
  bool may_wait() const { return pipe && !own; }
};

// How to write `fd` without waiting; `fd` itself stays open and as it was.
UnwaitingOutput unwaiting_output(int fd);

// Writes the parts as writev does, without waiting where the output allows it: -1 with EAGAIN
// when it takes nothing now.
ssize_t write_unwaiting(const UnwaitingOutput& out, const iovec* parts, std::size_t count);

}  // namespace tessaly::common
