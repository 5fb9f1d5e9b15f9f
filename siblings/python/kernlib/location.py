"""Location helpers.  A location is a str naming a file by its path."""


def GetLocalName(loc):
    """The local file name of `loc`: its last "/"-separated component."""
    return loc.rpartition("/")[2]
