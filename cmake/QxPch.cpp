// The unit that builds the product targets' shared precompiled header.
