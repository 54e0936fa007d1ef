// Returns the constant 0 and touches no shared state.
int av_core_placeholder() { return 0; }
