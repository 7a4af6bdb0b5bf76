// Global records of the machine.
