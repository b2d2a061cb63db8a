// The rule tree and the object catalogue.
