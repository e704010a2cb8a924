#!/usr/bin/perl
# Makes the user's own copy of the text preferences: an empty property list in the folder given
# as the only argument. The user's copy holds only what the user changes; an existing file is
# never written over.
use strict;
use warnings;

my $folder = shift @ARGV;
die "usage: MakeTextPrefPList.pl folder\n" unless defined $folder && length $folder;
die "$folder is no folder\n" unless -d $folder;
my $file = "$folder/TextPref.plist";
exit 0 if -e $file || -l $file;

open(my $out, '>', $file) or die "cannot write $file: $!\n";
print $out <<'PLIST';
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict/>
</plist>
PLIST
close($out) or die "cannot write $file: $!\n";
exit 0;
