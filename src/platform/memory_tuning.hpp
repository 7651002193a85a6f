#pragma once

// Keeps freed memory in the process for the next request instead of handing it back to the
// system at once: chart requests allocate and free megabytes each time, and refaulting those
// pages costs more than the work itself when the machine is busy.
void tune_memory_allocator();
