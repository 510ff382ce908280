#pragma once

// Hands the memory the allocator holds free back to the system. A large load or removal leaves most of what
// it freed between blocks still in use (much of it in the database thread's own heap), where the allocator
// does not give it back by itself, so the window would keep its peak size for the rest of the session.
// Costs a few milliseconds for a heap of a few hundred megabytes; meant for after such changes, not per
// message.
void releaseFreedMemory();
