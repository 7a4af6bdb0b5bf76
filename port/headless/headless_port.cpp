// Headless host port (filled in by the host-port work).
