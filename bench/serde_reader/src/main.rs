// Reads a JSON file into serde_json's Value `count` times and prints the
// wall time of each parse, the value's drop included (as the other readers
// are timed), in nanoseconds, one a line. The text is read as bytes, whose
// UTF-8 the reader checks, as the program's reader does. Usage:
//   serde_reader <file> <count>
use std::time::Instant;

fn main() {
    let args: Vec<String> = std::env::args().collect();
    if args.len() != 3 {
        eprintln!("usage: serde_reader <file> <count>");
        std::process::exit(2);
    }
    let bytes = std::fs::read(&args[1]).expect("the file");
    let count: usize = args[2].parse().expect("a count");
    for _ in 0..count {
        let started = Instant::now();
        let value: serde_json::Value = serde_json::from_slice(&bytes).expect("JSON");
        drop(value);
        println!("{}", started.elapsed().as_nanos());
    }
}
