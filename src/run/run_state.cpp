// The one RunState of the process.
#include "run/run_state.h"

RunState run_state;
