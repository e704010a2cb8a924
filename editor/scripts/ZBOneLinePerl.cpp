// The fixed perl program that runs one-line commands. It never holds the command's parts: the
// pattern, the replacement and the flags come from a file of their own (fields separated by NUL),
// so nothing a user or a document wrote runs as code unless the command says "e". The pattern is
// compiled at run time (code groups are refused), the replacement is expanded by the routine
// below with perl's rules for a double-quoted string, and tr goes through a table.
#include "ZBTextConversion.h"

// Hands out the one program text that setPerl1LineScript_repeat files. It is called with the start
// offset, the end offset, the text's file name ("-" for standard input) and the parts file, in
// that order. The parts file holds six fields in the order kind, pattern, replacement, flags,
// repeat, eval. Splitting them with a limit of -1 keeps empty fields at the end. Each hit is
// printed as start, newline, end, newline, replacement and the character 1, which is the form
// applyToText_range_viaTop reads. Replacing "b" with "X" in "abc" prints 1, 2 and X.
const QString& oneLinePerlProgram()
{
    static const QString program = QString::fromUtf8(R"PERL(#!/usr/bin/perl -w
use strict;
use utf8;
my ($Top_, $End_, $File_, $Parts_) = @ARGV;
my $Text_;
{
	local $/;
	if ($File_ eq '-') { $Text_ = <STDIN>; }
	else { open(my $in, '<', $File_) or die "$File_: $!\n"; $Text_ = <$in>; }
	open(my $p, '<', $Parts_) or die "$Parts_: $!\n";
	my $parts = <$p>;
	our ($Kind_, $Pattern_, $Replace_, $Flags_, $Repeat_, $Eval_) = split(/\x00/, $parts, -1);
}
$Text_ = '' unless defined $Text_;
our ($Kind_, $Pattern_, $Replace_, $Flags_, $Repeat_, $Eval_);
$End_ = length($Text_) if ($End_ > length($Text_));

# A replacement as perl expands a double-quoted string, its variables limited to the groups.
sub expand_ {
	my ($tmpl, $g) = @_;
	my ($out, $mode, $once) = ('', '', '');
	my $put = sub {
		my ($s) = @_;
		return if $s eq '';
		$s = uc($s) if $mode eq 'U';
		$s = lc($s) if $mode eq 'L';
		if ($once ne '') {
			$s = ($once eq 'u' ? ucfirst($s) : lcfirst($s));
			$once = '';
		}
		$out .= $s;
	};
	my %esc = (n => "\n", t => "\t", r => "\r", f => "\f", a => "\a", e => "\e");
	pos($tmpl) = 0;
	while (pos($tmpl) < length($tmpl)) {
		if ($tmpl =~ /\G\$(\d+)/gc || $tmpl =~ /\G\$\{(\d+)\}/gc) {
			$put->(defined $g->[$1] ? $g->[$1] : '');
		} elsif ($tmpl =~ /\G\$&/gc) {
			$put->($g->[0]);
		} elsif ($tmpl =~ /\G\\([ntrfae])/gc) {
			$put->($esc{$1});
		} elsif ($tmpl =~ /\G\\x\{([0-9A-Fa-f]{1,6})\}/gc || $tmpl =~ /\G\\x([0-9A-Fa-f]{1,2})/gc) {
			my $c = hex($1);
			$put->($c <= 0x10FFFF ? chr($c) : '');
		} elsif ($tmpl =~ /\G\\0([0-7]{0,2})/gc) {
			$put->(chr(oct('0' . $1)));
		} elsif ($tmpl =~ /\G\\([ul])/gc) {
			$once = $1;
		} elsif ($tmpl =~ /\G\\([ULE])/gc) {
			$mode = ($1 eq 'E' ? '' : $1);
		} elsif ($tmpl =~ /\G\\(.)/gcs) {
			$put->($1);
		} elsif ($tmpl =~ /\G(.)/gcs) {
			$put->($1);
		}
	}
	return $out;
}

# A tr list as code points: ranges and escapes, nothing interpolated.
sub trList_ {
	my ($s) = @_;
	my @tok;
	my %esc = (n => "\n", t => "\t", r => "\r", f => "\f", a => "\a", e => "\e", b => "\b");
	pos($s) = 0;
	while (pos($s) < length($s)) {
		if ($s =~ /\G\\x\{([0-9A-Fa-f]{1,6})\}/gc || $s =~ /\G\\x([0-9A-Fa-f]{0,2})/gc) {
			push @tok, [hex($1 eq '' ? '0' : $1), 1];
		} elsif ($s =~ /\G\\([0-7]{1,3})/gc) {
			push @tok, [oct($1), 1];
		} elsif ($s =~ /\G\\([ntrfaeb])/gc) {
			push @tok, [ord($esc{$1}), 1];
		} elsif ($s =~ /\G\\(.)/gcs) {
			push @tok, [ord($1), 1];
		} elsif ($s =~ /\G\\\z/gc) {
			push @tok, [ord('\\'), 1];
		} elsif ($s =~ /\G(.)/gcs) {
			push @tok, [ord($1), 0];
		}
	}
	my @out;
	for (my $i = 0; $i < @tok; ++$i) {
		my ($c, $lit) = @{$tok[$i]};
		if (!$lit && $c == ord('-') && @out && $i + 1 < @tok) {
			my $to = $tok[++$i][0];
			die "Invalid range \"" . chr($out[-1]) . "-" . chr($to) . "\" in transliteration operator\n" if ($to < $out[-1]);
			push @out, ($out[-1] + 1) .. $to;
			next;
		}
		push @out, $c;
	}
	return @out;
}

if ($Kind_ eq 'tr') {
	my @find = trList_($Pattern_);
	my @rep = trList_($Replace_);
	my $delete = $Flags_ =~ /d/;
	my $complement = $Flags_ =~ /c/;
	my %map;
	my %in;
	$in{$_} = 1 for @find;
	@rep = @find if (!@rep && !$delete && !$complement);
	if (!$complement) {
		for my $k (0 .. $#find) {
			next if exists $map{$find[$k]};
			$map{$find[$k]} = $k < @rep ? chr($rep[$k]) : ($delete || !@rep ? '' : chr($rep[-1]));
		}
	}
	my @sorted = sort { $a <=> $b } keys %in;
	for (my $i = $Top_; $i < $End_; ++$i) {
		my $c = ord(substr($Text_, $i, 1));
		my $r;
		if ($complement) {
			next if $in{$c};
			if (!@rep) {
				$r = $delete ? '' : chr($c);
			} else {
				# The place of the character among those not listed, in code point order.
				my ($lo, $hi) = (0, scalar @sorted);
				while ($lo < $hi) { my $m = ($lo + $hi) >> 1; if ($sorted[$m] < $c) { $lo = $m + 1 } else { $hi = $m } }
				my $k = $c - $lo;
				$r = $k < @rep ? chr($rep[$k]) : ($delete ? '' : chr($rep[-1]));
			}
		} else {
			next unless exists $map{$c};
			$r = $map{$c};
		}
		print $i, "\n", $i + 1, "\n", $r, "\x01";
		last unless $Repeat_;
	}
	exit 0;
}

my $re = eval { $Flags_ =~ /^[imsx]+$/ ? qr/(?$Flags_)$Pattern_/ : qr/$Pattern_/ };
die $@ unless defined $re;
# A replacement without "$" or "\\" is its own text.
my $Plain_ = $Replace_ !~ /[\$\\]/;
pos($Text_) = $Top_;
while ($Text_ =~ /$re/g) {
	# pos() is cached by perl; @- and @+ would count the characters from the start each time.
	my $e = pos($Text_);
	my $t = $e - length($&);
	last if ($e > $End_);
	my $r = '';
	if ($Kind_ eq 's') {
		if ($Eval_) {
			$r = eval $Replace_;
			die $@ if $@;
			$r = '' unless defined $r;
		} else {
			$r = $Plain_ ? $Replace_ : expand_($Replace_, [$&, @{^CAPTURE}]);
		}
	}
	print "$t\n$e\n$r\x01";
	last unless $Repeat_;
}
)PERL");
    // The reference stays good until the process ends, because the string is a function static
    // built on the first call. The text is the same for every command, so setScript_tool finds it
    // equal to the program already filed and leaves the script file alone; between one-line
    // commands just the parts file is written again.
    return program;
}
