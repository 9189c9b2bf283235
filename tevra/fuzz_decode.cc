// Placeholder until this file's work lands.
