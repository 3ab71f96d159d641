"""Test doubles of the outside programs and services the program talks to:
the Ravencoin node (ravend), the IPFS daemon, an ElectrumX server, the public
block explorer and the chain-attack-cost service.  Standard library only."""
